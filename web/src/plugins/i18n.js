// Language set-up for the app: installs the one vue-i18n instance (made from
// the stored choice in i18n/index.js) and offers the lookup with the rules of
// lib/lang.js (route titles pass through unchanged).
import { makeLookup } from '../lib/lang.js'
import { hasText, i18n, t as translate } from '../i18n/index.js'

export { i18n }

export const t = makeLookup((key) => (hasText(key) ? translate(key) : undefined))

export function setupI18n(app) {
  app.use(i18n)
  return i18n
}

/** The lookup bound to the current language. */
export function useLookup() {
  return t
}
