import { describe, expect, it } from 'vitest'
import { etaSeconds, formatEta, formatQueueRange, queueEtaRange } from '../eta.js'

describe('etaSeconds', () => {
  it.each([
    [{ elapsedSeconds: 10, percent: 25 }, 30],
    [{ elapsedSeconds: 4, percent: 50 }, 4],
    [{ elapsedSeconds: 90, percent: 90 }, 10],
    [{ elapsedSeconds: 0, percent: 50 }, null],
    [{ elapsedSeconds: 10, percent: 0 }, null],
    [{ elapsedSeconds: 10, percent: 100 }, null],
    [{ elapsedSeconds: Number.NaN, percent: 50 }, null],
  ])('%j -> %s', (input, expected) => {
    const result = etaSeconds(input)
    if (expected === null) expect(result).toBe(null)
    else expect(result).toBeCloseTo(expected)
  })
})

describe('formatEta', () => {
  it.each([
    [0, '剩余 约 0:00'],
    [5.2, '剩余 约 0:06'],
    [59.5, '剩余 约 1:00'],
    [125, '剩余 约 2:05'],
    [3725, '剩余 约 62:05'],
    [null, ''],
    [Infinity, ''],
  ])('%s -> "%s"', (seconds, text) => {
    expect(formatEta(seconds)).toBe(text)
  })
})

describe('queueEtaRange', () => {
  // Throughputs are media seconds per wall second; the range is widened by a fifth each way.
  it.each([
    ['one sample, 2 per second', [[20, 10]], 240, 96, 144],
    ['a fast and a slow sample', [[30, 10], [10, 10]], 300, 80, 360],
    ['nothing left', [[10, 5]], 0, 0, 0],
    ['unusable samples are skipped', [[0, 5], [10, 0], [60, 30]], 120, 48, 72],
  ])('%s', (_, samples, remaining, low, high) => {
    const range = queueEtaRange({
      samples: samples.map(([mediaSeconds, wallSeconds]) => ({ mediaSeconds, wallSeconds })),
      remainingMediaSeconds: remaining,
    })
    expect(range.low).toBeCloseTo(low)
    expect(range.high).toBeCloseTo(high)
  })

  it.each([
    ['no sample', [], 100],
    ['only unusable samples', [{ mediaSeconds: 0, wallSeconds: 3 }], 100],
    ['an unknown remainder', [{ mediaSeconds: 5, wallSeconds: 5 }], Number.NaN],
  ])('is null with %s', (_, samples, remaining) => {
    expect(queueEtaRange({ samples, remainingMediaSeconds: remaining })).toBe(null)
  })
})

describe('formatQueueRange', () => {
  it.each([
    [{ low: 200, high: 290 }, '约 3–5 分钟'],
    [{ low: 125, high: 170 }, '约 2–3 分钟'],
    [{ low: 121, high: 179 }, '约 2–3 分钟'],
    [{ low: 130, high: 175 }, '约 2–3 分钟'],
    [{ low: 180, high: 180 }, '约 3 分钟'],
    [{ low: 10, high: 50 }, '约 1 分钟内'],
    [{ low: 20, high: 100 }, '约 1–2 分钟'],
    [null, ''],
  ])('%j -> "%s"', (range, text) => {
    expect(formatQueueRange(range)).toBe(text)
  })
})
