import { describe, expect, it, vi } from 'vitest'
import { LANGUAGES, makeLookup, storedLanguage, switchLanguage, tableText } from '../lang.js'
import zh from '../../i18n/zh-CN.js'
import en from '../../i18n/en.js'

const memoryStorage = (values = {}) => ({
  getItem: (key) => (key in values ? values[key] : null),
  setItem: vi.fn((key, value) => {
    values[key] = value
  }),
})

describe('storedLanguage', () => {
  it.each([
    [{}, 'zh-CN'],
    [{ lang: 'en' }, 'en'],
    [{ lang: 'zh-CN' }, 'zh-CN'],
    [{ lang: 'fr' }, 'zh-CN'],
  ])('%j -> %s', (values, code) => {
    expect(storedLanguage(memoryStorage(values))).toBe(code)
  })
})

describe('lookup', () => {
  const lookupIn = (table) => makeLookup((key) => tableText(table, key))

  it.each([
    [zh, 'error.pageError', '抱歉，您访问的页面不存在。'],
    [zh, 'error.returnToHome', '返回首页'],
    [en, 'error.pageError', 'Sorry, the page you visited does not exist.'],
    [en, 'error.returnToHome', 'Return to home'],
    [zh, '视频合并', '视频合并'],
    [en, '格式转换', '格式转换'],
    [zh, 'error.nothing', 'error.nothing'],
    [zh, 'error', 'error'],
    [zh, 'error.pageError.more', 'error.pageError.more'],
    [zh, '', ''],
  ])('finds %#: %s', (table, key, text) => {
    expect(lookupIn(table)(key)).toBe(text)
  })

  it('has the same keys in both tables', () => {
    const keys = (table) =>
      Object.entries(table).flatMap(([group, texts]) => Object.keys(texts).map((k) => `${group}.${k}`)).sort()
    expect(keys(en)).toEqual(keys(zh))
  })
})

describe('switchLanguage', () => {
  it('does nothing for the current language or an unknown one', () => {
    const storage = memoryStorage({ lang: 'zh-CN' })
    const apply = vi.fn()
    expect(switchLanguage('zh-CN', { current: 'zh-CN', storage, apply })).toBe(false)
    expect(switchLanguage('fr', { current: 'zh-CN', storage, apply })).toBe(false)
    expect(storage.setItem).not.toHaveBeenCalled()
    expect(apply).not.toHaveBeenCalled()
  })

  it('stores another language and applies it at once', () => {
    const storage = memoryStorage()
    const apply = vi.fn()
    expect(switchLanguage('en', { current: 'zh-CN', storage, apply })).toBe(true)
    expect(storage.getItem('lang')).toBe('en')
    expect(apply).toHaveBeenCalledExactlyOnceWith('en')
  })

  it('offers Chinese first, then English', () => {
    expect(LANGUAGES).toEqual([{ code: 'zh-CN', name: '简体中文' }, { code: 'en', name: 'English' }])
  })
})
