// Interface language: the stored choice and the key lookup rules.

export const DEFAULT_LANG = 'zh-CN'
export const LANG_KEY = 'lang'

export const LANGUAGES = [
  { code: 'zh-CN', name: '简体中文' },
  { code: 'en', name: 'English' },
]

/** The stored language code, "zh-CN" when absent or unknown. */
export function storedLanguage(storage) {
  let code = null
  try {
    code = storage?.getItem(LANG_KEY)
  } catch {
    code = null
  }
  return LANGUAGES.some((l) => l.code === code) ? code : DEFAULT_LANG
}

/** Reads a dotted key ("error.pageError") out of a nested table; undefined when absent. */
export function tableText(table, key) {
  let node = table
  for (const part of key.split('.')) {
    if (node === null || typeof node !== 'object' || !(part in node)) return undefined
    node = node[part]
  }
  return typeof node === 'string' ? node : undefined
}

/**
 * Makes the lookup: "" gives "", a key without "." comes back as it is
 * (route titles are written in Chinese already), a dotted key missing from
 * the table comes back as it is.
 */
export function makeLookup(textOf) {
  return (key) => {
    if (!key) return ''
    if (!String(key).includes('.')) return key
    const text = textOf(key)
    return typeof text === 'string' ? text : key
  }
}

/**
 * Switches the language: nothing for the current one or an unknown code;
 * otherwise the code is stored and applied at once (the window's texts
 * follow without a reload).
 */
export function switchLanguage(code, { current, storage, apply }) {
  if (code === current || !LANGUAGES.some((l) => l.code === code)) return false
  try {
    storage?.setItem(LANG_KEY, code)
  } catch {
    // A storage that refuses still leaves this window switched.
  }
  apply(code)
  return true
}
