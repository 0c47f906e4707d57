import { describe, expect, it } from 'vitest'
import {
  finishedRunSample, formatEta, formatQueueRange, lastTail, noteProgress, queueEtaRange, runRate, runSecondsLeft,
  formatStagedEta, stagedRunRange, startRunClock,
} from '../eta.js'
import { parseProgressText } from '../progress.js'
import { addRecords, applyProgress, createQueueState, startQueue } from '../queue.js'
import * as recorded from './fixtures/recordedRuns.js'

// A clock fed with blocks [page ms, position, speed] of a run of the given length.
function clockOf(blocks, { length = 100, startedAt = 0 } = {}) {
  const clock = startRunClock(startedAt)
  for (const [at, position, speed = null] of blocks) noteProgress(clock, { at, position, length, speed })
  return clock
}

describe('a run\'s rate and time left', () => {
  it.each([
    // name, blocks, rate expected (null: none yet)
    ['nothing before two spans of blocks', [[500, 2, 4], [1000, 4, 4]], null],
    ['from the tool\'s clock: 4 s of media per second', [[500, 2, 4], [1000, 4, 4], [1500, 6, 4]], 4],
    // Events held up on the way and delivered together: the tool's clock still tells.
    ['blocks delivered at once', [[3000, 2, 4], [3000, 4, 4], [3001, 6, 4]], 4],
    // A first block late and slow (the tool took 1.5 s to open its input): not counted.
    // The tool's clock at 0.5, 1, 1.5 and 2 s; its first half second was slow.
    ['a late and slow first block', [[2000, 0.5, 1], [2500, 2.5, 2.5], [3000, 4.5, 3], [3500, 6.5, 3.25]], 4],
    ['without the tool\'s speed, from the page\'s clock', [[500, 1], [1000, 2], [1500, 3], [2000, 4]], 2],
    ['a stalled tool has no rate', [[500, 2, 4], [1000, 2, 2], [1500, 2, 1.33]], null],
  ])('%s', (_, blocks, rate) => {
    const measured = runRate(clockOf(blocks))
    if (rate === null) expect(measured).toBe(null)
    else expect(measured).toBeCloseTo(rate, 1)
  })

  it('leaves the media still to do over the rate, plus a tail', () => {
    // Tool clock 0.5, 1, 1.5 s; the first block came 1 s after the start: 0.5 s lead.
    const clock = clockOf([[1000, 2, 4], [1500, 4, 4], [2000, 6, 4]], { length: 26 })
    expect(runSecondsLeft(clock, { tail: 2 })).toBeCloseTo(20 / 4 + 2)
    // Without a tail that runs showed, the run's own lead time stands in...
    expect(runSecondsLeft(clock)).toBeCloseTo(20 / 4 + 0.5)
    // ...or, where the runner told when it started the tool, what starting it cost.
    noteProgress(clock, { at: 2500, position: 8, length: 26, run: 2.3, speed: 4 })
    expect(runSecondsLeft(clock)).toBeCloseTo(18 / 4 + (2.3 - 2))
    expect(runSecondsLeft(clockOf([[1000, 2, 4], [1500, 4, 4], [2000, 6, 4]], { length: 0 }))).toBe(null)
  })

  it('measures from the later pace, not from the whole run, once the pace changes', () => {
    // 10 s at 1 per second, then 10 s at 3 per second (page clock only).
    const blocks = []
    for (let t = 0.5; t <= 10; t += 0.5) blocks.push([t * 1000, t])
    for (let t = 10.5; t <= 20; t += 0.5) blocks.push([t * 1000, 10 + 3 * (t - 10)])
    expect(runRate(clockOf(blocks, { length: 200 }))).toBeCloseTo(3)
  })

  it('keeps a bounded number of marks over a long run and still measures it', () => {
    const blocks = []
    for (let t = 0.5; t <= 3600; t += 0.5) blocks.push([t * 1000 + 300, t * 2, 2])
    const clock = clockOf(blocks, { length: 8000 })
    expect(clock.marks.length).toBeLessThanOrEqual(32)
    expect(runRate(clock)).toBeCloseTo(2)
    expect(runSecondsLeft(clock, { tail: 0 })).toBeCloseTo((8000 - 7200) / 2)
  })

  it('measures a pass that starts over afresh', () => {
    // Tool clock 2 and 2.5 s, then a new pass at 0.5, 1.5 and 2.5 s.
    const clock = clockOf([[500, 8, 4], [1000, 10, 4], [1500, 1, 2], [2000, 3, 2], [2500, 5, 2]], { length: 20 })
    expect(runRate(clock)).toBeCloseTo(2)
  })

  it('ignores the blocks after the position reached the end', () => {
    const clock = clockOf([[500, 2, 4], [1000, 4, 4], [1500, 6, 4], [2000, 8, 4], [2500, 10, 4]], { length: 10 })
    // The encoder empties itself: the position stays at the end while its speed falls.
    noteProgress(clock, { at: 4500, position: 10, length: 10, speed: 2 })
    noteProgress(clock, { at: 6500, position: 10, length: 10, speed: 1.4 })
    expect(runRate(clock)).toBeCloseTo(4)
  })
})

// Feeds a recorded run to a clock the way a page does: each text as it
// arrived. Returns [{percent, estimate, real}] per progress text, real being
// the seconds that were really left until the success.
function replay(run, { tail = null } = {}) {
  const end = run.find(([, text]) => text.startsWith('successful'))[0]
  const clock = startRunClock(0)
  const seen = []
  for (const [at, text] of run) {
    const progress = parseProgressText(`A:::${text}`)
    if (progress.done) break
    noteProgress(clock, { at, ...progress })
    seen.push({
      percent: (progress.position / progress.length) * 100,
      estimate: runSecondsLeft(clock, { tail }),
      real: (end - at) / 1000,
    })
  }
  return { seen, sample: finishedRunSample(clock, { mediaSeconds: 0, endedAt: end }) }
}

const within = (estimate, real, share) => Math.abs(estimate / real - 1) <= share

describe('recorded runs', () => {
  // Where each run's estimate holds within a quarter of the real time left.
  // Past the upper bound a run's last second or so is mostly the encoder
  // emptying itself and the check of the result, which its progress does not
  // show and a first run can only guess (the quick MP3's check of 20 minutes
  // of sound takes four times what starting the tool did): later runs of a
  // queue learn it (below).
  it.each([
    ['an MP3 read at its own pace', 10, 95, recorded.pacedMp3],
    ['the same again', 10, 95, recorded.pacedMp3Again],
    ['an MP3 whose first block came late', 10, 95, recorded.mp3LateFirstBlock],
    ['a quick MP3 of few blocks', 10, 80, recorded.mp3Fast],
    ['an H.264 encode bound by the processor', 10, 88, recorded.h264Slow],
    ['an H.265 encode', 10, 65, recorded.h265],
    ['an MP3 whose first seconds ran slowly under other programs, once they are past', 20, 95, recorded.mp3SlowStart],
  ])('%s: nothing before a rate, then within a quarter from %i to %i per cent', (_, from, to, run) => {
    const { seen } = replay(run)
    expect(seen[0].estimate).toBe(null)
    expect(seen[1].estimate).toBe(null)
    const checked = seen.filter((s) => s.percent >= from && s.percent <= to && s.estimate !== null)
    expect(checked.length).toBeGreaterThan(0)
    for (const s of checked) {
      expect(within(s.estimate, s.real, 0.25), `at ${s.percent.toFixed(0)} %: ${s.estimate} s for ${s.real} s`).toBe(true)
    }
  })

  it('an H.265 encode run a second time learns the first run\'s tail and holds to its end', () => {
    const first = replay(recorded.h265).sample
    expect(first.tailSeconds).toBeGreaterThan(1)
    const { seen } = replay(recorded.h265Again, { tail: lastTail([first]) })
    // Up to the last position; after it only the tail is left, and tails vary.
    const checked = seen.filter((s) => s.percent >= 10 && s.percent < 100 && s.estimate !== null)
    expect(checked.at(-1).percent).toBeGreaterThan(95)
    for (const s of checked) {
      expect(within(s.estimate, s.real, 0.25), `at ${s.percent.toFixed(0)} %: ${s.estimate} s for ${s.real} s`).toBe(true)
    }
  })
})

// Runs the recorded runs one after another through the batch queue, each
// starting when the one before reported its success, as the page does.
function replayQueue(runs) {
  const state = createQueueState()
  addRecords(state, runs.map((run, i) => ({
    id: `J${i}`, filepath: `/v/${i}.mp4`, duration: Number(run[0][1].split(',')[1]),
  })))
  startQueue(state, (row) => ({ id: row.id }), 0)
  const seen = []
  let offset = 0
  runs.forEach((run, i) => {
    for (const [at, text] of run) {
      applyProgress(state, `J${i}:::${text}`, offset + at)
      seen.push({ at: offset + at, range: state.queueEta, job: i })
      if (text.startsWith('successful')) {
        offset += at
        break
      }
    }
  })
  return seen.map((s) => ({ ...s, real: (offset - s.at) / 1000 }))
}

describe('a queue\'s range', () => {
  it.each([
    ['three MP3s read at their own pace', [recorded.pacedMp3, recorded.pacedMp3Again, recorded.pacedMp3Third]],
    ['two quick MP3s', [recorded.mp3Fast, recorded.mp3LateFirstBlock]],
    ['two H.265 encodes', [recorded.h265, recorded.h265Again]],
  ])('%s: contains the real end whenever it is shown, shown from the first rate on', (_, runs) => {
    const seen = replayQueue(runs)
    const firstShown = seen.findIndex((s) => s.range !== null)
    expect(firstShown).toBeGreaterThan(0)
    expect(firstShown).toBeLessThanOrEqual(3)
    for (const s of seen.slice(firstShown, -1)) {
      expect(s.range, `${s.at} ms, job ${s.job}`).not.toBe(null)
      expect(s.range.low, `${s.at} ms: ${JSON.stringify(s.range)} for ${s.real} s`).toBeLessThanOrEqual(s.real)
      expect(s.range.high, `${s.at} ms: ${JSON.stringify(s.range)} for ${s.real} s`).toBeGreaterThanOrEqual(s.real)
    }
    expect(seen.at(-1).range).toBe(null)
  })
})

describe('queueEtaRange', () => {
  const done = (mediaSeconds, wallSeconds, rate, tailSeconds = 0) => ({ mediaSeconds, wallSeconds, rate, tailSeconds })
  it.each([
    // No job measured yet, nothing finished: nothing to tell.
    ['nothing measured', { current: { mediaLeft: null, rate: null, leadTime: null, mediaSeconds: 60 }, waiting: [30] }, null],
    // Running at 2 per second with 40 s of media left, and up to 0.3 s for
    // starting the tool, which the check after it will take again (allowed
    // twice over at the high end); ±25 %.
    [
      'one running job',
      { current: { mediaLeft: 40, rate: 2, leadTime: 0.5, tailGuess: 0.3, mediaSeconds: 60 } },
      [20 * 0.75, 20.6 * 1.25],
    ],
    // Plus two jobs of 30 s at 2 per second, each with 0.5 s before its tool
    // and 0.3 s after.
    [
      'with jobs waiting',
      { current: { mediaLeft: 40, rate: 2, leadTime: 0.5, tailGuess: 0.3 }, waiting: [30, 30] },
      [(20 + 31.6) * 0.75, (20.6 + 31.6) * 1.25],
    ],
    // A finished run at 4 per second that took 2 s more than its media, 1 s of
    // it after the tool: the rates span 2 to 4, tails none to twice 1, overheads 2.
    [
      'after a finished run',
      { current: { mediaLeft: 40, rate: 2, leadTime: 0.5, tailGuess: 0.3 }, done: [done(40, 12, 4, 1)], waiting: [30] },
      [(40 / 4 + 30 / 4 + 2) * 0.75, (40 / 2 + 2 * 1 + 30 / 2 + 2) * 1.25],
    ],
    // Between two jobs: the next one is not measured yet and counts as waiting.
    [
      'a job just started',
      { current: { mediaLeft: null, rate: null, leadTime: null, mediaSeconds: 20 }, done: [done(40, 12, 4, 1)], waiting: [20] },
      [(40 / 4 + 4) * 0.75, (40 / 4 + 4) * 1.25],
    ],
    // Runs too short to report a rate: 10 s of media took 2 s each.
    ['only quick runs', { current: null, done: [done(10, 2, null, null)], waiting: [10, 10] }, [20 / 5 * 0.75, 20 / 5 * 1.25]],
    ['nothing running or waiting', { current: null, done: [done(10, 2, 5)] }, null],
  ])('%s', (_, input, expected) => {
    const range = queueEtaRange(input)
    if (expected === null) return expect(range).toBe(null)
    expect(range.low).toBeCloseTo(expected[0])
    expect(range.high).toBeCloseTo(expected[1])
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

describe('the time left of a run made of stages', () => {
  // Feeds blocks of [page ms, position] of a run `length` long; returns the words after each, repeats dropped.
  function words(length, blocks) {
    const clock = startRunClock(0)
    const said = []
    for (const [at, position] of blocks) {
      noteProgress(clock, { at, position, length })
      const text = formatStagedEta(clock)
      if (said.at(-1) !== text) said.push(text)
    }
    return said
  }
  // A stage from `from` to `to` media seconds at `pace` per second, blocks every half second from `start` ms.
  const stage = (start, from, to, pace) => {
    const blocks = []
    for (let t = 0.5; from + t * pace <= to + 1e-9; t += 0.5) blocks.push([start + t * 1000, from + t * pace])
    return blocks
  }

  it.each([
    ['two parts with pauses, then a fast join', 120,
      [...stage(1000, 0, 30, 2), ...stage(19000, 30, 60, 2), ...stage(37000, 60, 120, 30)],
      ['', '剩余 约 1–2 分钟', '剩余 约 1 分钟内']],
    ['a long merge slowing down for good: the words go up once it is plain', 1200,
      [...stage(1000, 0, 300, 2), ...stage(151000, 300, 600, 0.5)],
      ['', '剩余 约 7–13 分钟', '剩余 约 7–12 分钟', '剩余 约 6–12 分钟', '剩余 约 6–11 分钟', '剩余 约 6–10 分钟',
        '剩余 约 5–10 分钟', '剩余 约 9–16 分钟']],
  ])('%s', (_, length, blocks, expected) => {
    expect(words(length, blocks)).toEqual(expected)
  })

  it('tells nothing before a rate is measured or without a length', () => {
    const clock = startRunClock(0)
    noteProgress(clock, { at: 500, position: 1, length: 100 })
    expect([stagedRunRange(clock), formatStagedEta(clock)]).toEqual([null, ''])
    const unknown = startRunClock(0)
    for (const [at, position] of [[500, 1], [1000, 2], [1500, 3]]) noteProgress(unknown, { at, position, length: 0 })
    expect(stagedRunRange(unknown)).toBe(null)
  })

  it('measures over the whole run, pauses included', () => {
    const clock = startRunClock(0)
    // 10 media seconds in the first second, then a pause of 9 s, then 10 more in a second.
    for (const [at, position] of [[0, 0], [500, 5], [1000, 10], [10000, 10], [10500, 15], [11000, 20]]) {
      noteProgress(clock, { at, position, length: 40 })
    }
    // 20 media seconds over 11 s: 20 left take 11 s, widened by a quarter each way.
    const range = stagedRunRange(clock)
    expect(range.low).toBeCloseTo(11 * 0.75, 6)
    expect(range.high).toBeCloseTo(11 * 1.25, 6)
  })
})
