import { describe, expect, it } from 'vitest'
import { firstRecord } from '../showVideo.js'

describe('firstRecord', () => {
  const a = { filepath: '/v/a.mp4' }
  const b = { filepath: '/v/b.mp4' }
  it.each([
    ['the first record of a take-in', [a, b], '', a],
    ['the first record when no data is given', [a], undefined, a],
    ['nothing from a later piece of the same take-in', [b], 'more', null],
    ['nothing from an empty list', [], '', null],
    ['nothing from a list that is not one', { filepath: '/v/a.mp4' }, '', null],
    ['nothing when the first entry is not a record', ['a.mp4'], '', null],
  ])('%s', (_, records, data, expected) => {
    expect(firstRecord(records, data)).toBe(expected)
  })
})
