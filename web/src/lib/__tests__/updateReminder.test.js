import { describe, expect, it } from 'vitest'
import {
  QUIET_DAYS, UPDATE_QUIET_KEY, checkUpdateAnswer, promptMayOpenAt, quietUntil, rememberQuiet, storedQuiet,
} from '../updateReminder.js'

const DAY = 24 * 60 * 60 * 1000
const NOW = Date.UTC(2027, 0, 5, 12)

// A storage like the browser's, holding texts.
function storage(initial = {}) {
  const items = new Map(Object.entries(initial))
  return { getItem: (key) => (items.has(key) ? items.get(key) : null), setItem: (key, text) => items.set(key, String(text)), items }
}

describe('暂不提醒', () => {
  it('holds the prompt back for seven days from the choice, then lets it come again', () => {
    expect(QUIET_DAYS).toBe(7)
    const kept = storage()
    rememberQuiet(kept, NOW)
    const stored = storedQuiet(kept)
    expect(kept.items.get(UPDATE_QUIET_KEY)).toBe(stored)
    expect.soft(promptMayOpenAt(stored, NOW)).toBe(false)
    expect.soft(promptMayOpenAt(stored, NOW + 6 * DAY)).toBe(false)
    expect.soft(promptMayOpenAt(stored, NOW + 7 * DAY - 1)).toBe(false)
    expect.soft(promptMayOpenAt(stored, NOW + 7 * DAY)).toBe(true)
    expect.soft(promptMayOpenAt(stored, NOW + 30 * DAY)).toBe(true)
  })

  it.each([
    ['nothing stored', null, true],
    ['an empty text', '', true],
    ['no number', 'soon', true],
    ['a negative number', '-5', true],
    ['a fraction', String(NOW + DAY) + '.5', true],
    ['an end in the past', String(NOW - DAY), true],
    ['an end beyond the quiet time (the clock was set back)', String(NOW + 8 * DAY), true],
    ['an end three days away', String(NOW + 3 * DAY), false],
  ])('%s', (_, stored, mayOpen) => {
    expect(promptMayOpenAt(stored, NOW)).toBe(mayOpen)
  })

  it('a storage that cannot be read or written holds nothing back and throws nothing', () => {
    const broken = { getItem: () => { throw new Error('denied') }, setItem: () => { throw new Error('full') } }
    expect(storedQuiet(broken)).toBe(null)
    expect(() => rememberQuiet(broken, NOW)).not.toThrow()
    expect(storedQuiet(undefined)).toBe(null)
    expect(quietUntil(NOW)).toBe(String(NOW + 7 * DAY))
  })
})

describe('the answer of 检查更新', () => {
  const reply = (code, obj, message = 'success') => ({ code, message, data: obj === undefined ? null : { obj } })
  it.each([
    ['a newer version', reply(200, 'newer'), { kind: 'newer' }],
    ['no newer version', reply(200, 'latest'), { kind: 'latest' }],
    ['the reason the updater could not be asked', reply(500, undefined, '无法检查更新：升级程序无法启动'),
      { kind: 'failed', message: '无法检查更新：升级程序无法启动' }],
    ['an unknown answer', reply(200, 'maybe'), { kind: 'failed', message: '' }],
    ['an answer with the wrong code', reply(0, 'newer'), { kind: 'failed', message: '' }],
    ['a call that failed itself', null, { kind: 'failed', message: '' }],
  ])('%s', (_, given, answer) => {
    expect(checkUpdateAnswer(given)).toEqual(answer)
  })
})
