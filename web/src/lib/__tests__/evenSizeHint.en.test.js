// The size form's line for odd sides in English (its Chinese cases are in change.test.js).
import { afterEach, expect, it } from 'vitest'
import { setTranslateLanguage } from '../../i18n/translate.js'
import { evenSizeHint } from '../change.js'

afterEach(() => setTranslateLanguage('zh-CN'))

it.each([
  [{ width: '641' }, 'Width 641 becomes 642: the encoder takes only even widths and heights'],
  [{ width: '641', height: '361' }, 'Width 641 becomes 642, Height 361 becomes 362: the encoder takes only even widths and heights'],
  [{ height: '360' }, ''],
])('typed %j: hint %j', (typed, hint) => {
  setTranslateLanguage('en')
  expect(evenSizeHint(typed)).toBe(hint)
})
