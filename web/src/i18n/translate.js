// The text of a message key in the chosen language, for modules that must
// not depend on Vue (web/src/lib, the command-line bundle). Inside the window
// the lookup is handed over to vue-i18n, so a text worked out during a render
// or in a computed value follows a switch of language at once; elsewhere
// (tests, the command line) the tables are read directly.
import { DEFAULT_LANG, LANGUAGES, tableText } from '../lib/lang.js'
import zhCN from './zh-CN.js'
import en from './en.js'

export const MESSAGES = { 'zh-CN': zhCN, en }

let language = DEFAULT_LANG
let handedOver = null

/** Fills "{name}" with params.name; a name without a value stays as written. */
export function fillPlaceholders(text, params) {
  if (!params) return text
  return text.replace(/\{(\w+)\}/g, (whole, name) => (name in params ? String(params[name]) : whole))
}

/** The text of key in the current language (Chinese where it lacks one); the key itself when neither table has it. */
export function translate(key, params) {
  if (handedOver) return handedOver(key, params)
  const text = tableText(MESSAGES[language], key) ?? tableText(MESSAGES[DEFAULT_LANG], key)
  return text === undefined ? key : fillPlaceholders(text, params)
}

/**
 * A count with its noun: the key's "one" text for 1, its "other" text for
 * any other number, with {count} filled ("1 subtitle", "2 subtitles"; both
 * "{count} 条字幕" in Chinese).
 */
export function translateCount(key, count, params) {
  return translate(`${key}.${Number(count) === 1 ? 'one' : 'other'}`, { ...params, count })
}

/** Chooses the language of the direct lookup; an unknown code means Chinese. */
export function setTranslateLanguage(code) {
  language = LANGUAGES.some((l) => l.code === code) ? code : DEFAULT_LANG
}

export const translateLanguage = () => language

/** Hands every lookup to another function (vue-i18n's t); null takes it back. */
export function handOverTranslation(lookup) {
  handedOver = lookup
}
