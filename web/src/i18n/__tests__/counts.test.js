// Counts with their nouns: each one has a text for one and for any other
// number, and the lookup picks by the number.
import { afterEach, describe, expect, it } from 'vitest'
import zh from '../zh-CN.js'
import en from '../en.js'
import { setTranslateLanguage, translateCount } from '../translate.js'

afterEach(() => setTranslateLanguage('zh-CN'))

describe('counted nouns', () => {
  it('have a "one" and an "other" text holding {count} in both tables', () => {
    for (const table of [zh, en]) {
      expect(Object.keys(table.counts).length).toBeGreaterThan(3)
      for (const [name, forms] of Object.entries(table.counts)) {
        expect(Object.keys(forms).sort(), name).toEqual(['one', 'other'])
        expect(forms.one, name).toContain('{count}')
        expect(forms.other, name).toContain('{count}')
      }
    }
  })

  it.each([
    ['zh-CN', 1, '1 条音轨'],
    ['zh-CN', 2, '2 条音轨'],
    ['en', 0, '0 sound tracks'],
    ['en', 1, '1 sound track'],
    ['en', 2, '2 sound tracks'],
    ['en', 21, '21 sound tracks'],
  ])('%s with %i', (code, count, text) => {
    setTranslateLanguage(code)
    expect(translateCount('counts.soundTracks', count)).toBe(text)
  })
})
