// The window's languages: one vue-i18n instance holding both tables, made at
// start from the stored choice. A switch takes effect at once: the pages'
// texts, the lookups of web/src/lib (through translate.js) and Element Plus's
// own texts all follow the current language.
import { computed } from 'vue'
import { createI18n } from 'vue-i18n'
import { ElMessage, ElMessageBox, provideGlobalConfig } from 'element-plus'
import elementEn from 'element-plus/es/locale/lang/en.mjs'
import elementZhCn from 'element-plus/es/locale/lang/zh-cn.mjs'
import { storedLanguage, switchLanguage } from '../lib/lang.js'
import { MESSAGES, handOverTranslation, setTranslateLanguage } from './translate.js'

const ELEMENT_LOCALES = { 'zh-CN': elementZhCn, en: elementEn }

const browserStorage = () => {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

export const i18n = createI18n({
  legacy: false,
  locale: storedLanguage(browserStorage()),
  fallbackLocale: 'zh-CN',
  messages: MESSAGES,
  missingWarn: false,
  fallbackWarn: false,
})

const composer = i18n.global

/** The text of a key in the current language; reactive in templates and computed values. */
export const t = (key, params) => (params ? composer.t(key, params) : composer.t(key))

/** True when the current table (or the Chinese one) holds key. */
export const hasText = (key) => composer.te(key) || composer.te(key, 'zh-CN')

export const currentLanguage = computed(() => composer.locale.value)

/** Element Plus's locale for the current language. */
export const elementLocale = computed(() => ELEMENT_LOCALES[composer.locale.value] ?? elementZhCn)

/**
 * Gives the whole app Element Plus's locale of the current language: every
 * component injects it, and the message and message boxes (rendered outside
 * the page's tree) are given the app's context so they inject it too.
 */
export function installElementLocale(app) {
  provideGlobalConfig(computed(() => ({ locale: elementLocale.value })), app, true)
  app.use(ElMessage)
  app.use(ElMessageBox)
}

function applyLanguage(code) {
  composer.locale.value = code
  setTranslateLanguage(code)
  if (typeof document !== 'undefined') document.documentElement.setAttribute('lang', code)
}

applyLanguage(composer.locale.value)
handOverTranslation(t)

/** Switches to code (one of LANGUAGES) at once and stores the choice under "lang". */
export function changeLanguage(code, storage = browserStorage()) {
  return switchLanguage(code, { current: composer.locale.value, storage, apply: applyLanguage })
}

// The menu's entries by route name; the route table keeps its Chinese titles
// (the document title and the tests read them).
export const MENU_TITLE_KEYS = {
  Home: 'menu.home',
  Video: 'menu.basic',
  VideoTranscode: 'menu.transcode',
  VideoMerge: 'menu.merge',
  VideoSplit: 'menu.split',
  VideoChange: 'menu.change',
  SettingPage: 'menu.setting',
}

// A name's text in the current language, or the name its module gives where
// the tables hold none.
const textOr = (key, fallback) => (hasText(key) ? t(key) : fallback)

/** A menu item's title in the current language. */
export const menuTitle = (item) => textOr(MENU_TITLE_KEYS[item.name] ?? '', item.title)

/** A merge check column's heading in the current language. */
export const columnLabel = (column) => textOr(`mergeColumn.${column.key}`, column.label)

/** A change operation's name in the current language. */
export const operationLabel = (op) => textOr(`operation.${op.id}`, op.name)

/** A watermark position's name in the current language. */
export const watermarkPositionLabel = (position) => textOr(`watermarkPosition.${position.id}`, position.label)
