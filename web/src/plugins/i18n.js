// Language set-up: only the stored language's table is loaded; it is both
// the current and the fallback language.
import { createI18n } from 'vue-i18n'
import { makeLookup, storedLanguage } from '../lib/lang.js'

const tables = {
  'zh-CN': () => import('../locales/zh-CN.js'),
  en: () => import('../locales/en.js'),
}

export let i18n = null
export let t = (key) => key

export async function setupI18n(app) {
  const locale = storedLanguage(window.localStorage)
  const table = (await tables[locale]()).default
  i18n = createI18n({
    legacy: false,
    locale,
    fallbackLocale: locale,
    messages: { [locale]: table },
    missingWarn: false,
    fallbackWarn: false,
  })
  const { te, t: translate } = i18n.global
  t = makeLookup((key) => (te(key) ? translate(key) : undefined))
  document.documentElement.setAttribute('lang', locale)
  app.use(i18n)
  return i18n
}

/** The lookup bound to the loaded table. */
export function useLookup() {
  return (key) => t(key)
}
