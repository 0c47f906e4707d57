import { describe, expect, it } from 'vitest'
import { firstRecord, showVideo } from '../showVideo.js'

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

describe('showVideo', () => {
  it('shows a record that brings its facts at once, without asking the native side', () => {
    const facts = {
      streams: [{ index: 0, kind: 'video' }],
      video: { codec: 'h264', width: 1280, height: 720, frameRate: 25 },
      stamp: '7:99',
    }
    let shown = null
    // Asking would go through the page's bridge, which this test does not have.
    showVideo({ filepath: '/v/a.mp4', facts }, (value) => { shown = value }, () => shown)
    expect(shown.facts).toBe(facts)
    expect(shown.stamp).toBe('7:99')
    expect(shown.data).toMatchObject({ width: 1280, height: 720 })
  })
})
