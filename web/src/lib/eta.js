// Time left: for one run from the tool's own figures, and for a whole queue
// as a range from what its runs have shown.
//
// A run's progress texts tell its position (media seconds) and, once the tool
// has measured it, the tool's speed: media seconds per second of the tool's
// own run so far. position / speed is therefore the moment of the block on
// the tool's clock, which starts when the tool starts working: the program's
// start, the probes before the run and the delivery of events to the page do
// not count, so a slow first block does not make the run look slow. The rate
// is measured between two blocks on that clock (on the page's clock where the
// tool gave no speed), over a span that grows with the run: it is smoothed,
// and it never rests on the first block alone. Before such a span there is no
// estimate at all.
import { translate } from '../i18n/translate.js'

// The shortest span a rate is measured over: a little less than the two half
// seconds between three progress blocks (events may bring them closer
// together). Two blocks alone are too close to tell a tool's warming up from
// its pace.
const SHORTEST_SPAN = 0.9
// Later spans cover this share of the run so far.
const SPAN_SHARE = 0.2
// Marks kept per run; older ones are thinned out evenly, so a long run costs
// no more than a short one.
const KEPT_MARKS = 32
// A measured rate is one sample of a varying speed: a queue's range is
// widened by this share on both sides.
const RANGE_MARGIN = 0.25
// A run's tail is short and jittery (the check of the result starts the tool
// again, on a machine that may be busy): the high end allows this many times
// the longest tail seen.
const TAIL_ALLOWANCE = 2

/** A run's clock: its start on the page (ms), where it will end (media seconds) and its marks. */
export function startRunClock(startedAt) {
  return { startedAt, length: 0, marks: [] }
}

/**
 * Notes one progress sample of the run: at (ms, page clock), position and
 * length (media seconds), run (seconds since the tool was started, or null),
 * speed (the tool's, or null). Returns the clock.
 */
export function noteProgress(clock, { at, position, length, run = null, speed }) {
  if (!Number.isFinite(at) || !(position >= 0)) return clock
  if (length > 0) clock.length = length
  const last = clock.marks.at(-1)
  if (last && position < last.position) {
    // A position that goes back is a new pass over the media: measure it afresh.
    clock.marks = []
  } else if (last && clock.length > 0 && last.position >= clock.length) {
    // Once the position has reached the end, what is left is the run's tail
    // (the encoder emptying itself): it says nothing of the rate.
    return clock
  }
  clock.marks.push({ at, position, tool: speed > 0 ? position / speed : null, run: run >= 0 ? run : null })
  if (clock.marks.length > KEPT_MARKS) thinOut(clock.marks)
  return clock
}

// Drops the inner mark whose neighbours are closest together.
function thinOut(marks) {
  let drop = 1
  for (let i = 2; i < marks.length - 1; i++) {
    if (marks[i + 1].at - marks[i - 1].at < marks[drop + 1].at - marks[drop - 1].at) drop = i
  }
  marks.splice(drop, 1)
}

// {rate, span} between two marks: on the tool's clock when both have it.
function spanBetween(from, to) {
  const span = from.tool !== null && to.tool !== null ? to.tool - from.tool : (to.at - from.at) / 1000
  const media = to.position - from.position
  if (!(span > 0) || !(media >= 0)) return null
  return { rate: media / span, span }
}

/**
 * The run's smoothed rate in media seconds per second, or null before one is
 * measured: over the latest share of the run so far (a fifth unless told).
 */
export function runRate(clock, { share = SPAN_SHARE } = {}) {
  const marks = clock?.marks ?? []
  if (marks.length < 2) return null
  const last = marks.at(-1)
  const soFar = last.tool ?? (last.at - marks[0].at) / 1000
  const wanted = Math.max(SHORTEST_SPAN, share * soFar)
  let measured = null
  for (let i = marks.length - 2; i >= 0; i--) {
    measured = spanBetween(marks[i], last) ?? measured
    if (measured && measured.span >= wanted) break
  }
  if (!measured || measured.span < SHORTEST_SPAN || !(measured.rate > 0)) return null
  return measured.rate
}

/** Media seconds the run has still to do, or null while no rate is measured or its end is unknown. */
export function runMediaLeft(clock) {
  if (runRate(clock) === null || !(clock.length > 0)) return null
  return Math.max(0, clock.length - clock.marks.at(-1).position)
}

/**
 * Seconds the run spent before the tool's clock started (starting the tool,
 * opening its input, and on the page also the way to the native side), as
 * far as the marks tell; null without them.
 */
export function runLeadTime(clock) {
  const last = clock?.marks?.at(-1)
  if (!last || last.tool === null || !Number.isFinite(clock.startedAt)) return null
  return Math.max(0, (last.at - clock.startedAt) / 1000 - last.tool)
}

/**
 * What starting the tool cost: the seconds from its start to its clock's,
 * as the runner measured them (the page's lead where it did not); null
 * without them. The check of a result after the tool is work of this kind.
 */
export function toolStartCost(clock) {
  const last = clock?.marks?.at(-1)
  if (last && last.tool !== null && last.run !== null) return Math.max(0, last.run - last.tool)
  return runLeadTime(clock)
}

/**
 * Seconds left of the run, or null while no rate is measured or its end is
 * unknown: the tool's media still to do over its rate, and then the run's
 * tail, the time it goes on after the tool's clock reaches the end (the
 * encoder emptying itself, the check of what it wrote). tail is what earlier
 * runs showed of it; without one, what starting the tool cost stands in: the
 * check starts the tool again.
 */
export function runSecondsLeft(clock, { tail = null } = {}) {
  const media = runMediaLeft(clock)
  if (media === null) return null
  return media / runRate(clock) + (tail ?? toolStartCost(clock) ?? 0)
}

/**
 * What a finished run teaches about the next ones: {mediaSeconds,
 * wallSeconds, rate, tailSeconds}; rate and tailSeconds are null when no rate
 * was measured.
 */
export function finishedRunSample(clock, { mediaSeconds, endedAt }) {
  const rate = runRate(clock)
  const last = clock.marks.at(-1)
  const length = clock.length > 0 ? clock.length : mediaSeconds
  const toolEnd = rate ? last.at / 1000 + Math.max(0, length - last.position) / rate : null
  return {
    mediaSeconds: length,
    wallSeconds: (endedAt - clock.startedAt) / 1000,
    rate,
    tailSeconds: toolEnd === null ? null : Math.max(0, endedAt / 1000 - toolEnd),
  }
}

/** The tail of the latest finished run that measured one, or null. */
export function lastTail(done) {
  for (let i = (done?.length ?? 0) - 1; i >= 0; i--) if (done[i].tailSeconds >= 0) return done[i].tailSeconds
  return null
}

const positive = (values) => values.filter((v) => Number.isFinite(v) && v > 0)
const sum = (values) => values.reduce((a, b) => a + b, 0)

const spread = (values) => (values.length > 0 ? [Math.min(...values), Math.max(...values)] : [0, 0])

/**
 * Time left for a queue, as {low, high} in seconds, or null while it cannot
 * be told. current: the running job's {mediaLeft, rate, leadTime, tailGuess,
 * mediaSeconds}: mediaLeft is null until its rate is measured, mediaSeconds
 * the media it has still to do as far as its position tells, leadTime its
 * time before the tool's clock started and tailGuess what starting the tool
 * cost (null when no job runs); done: samples of the runs finished so far
 * (finishedRunSample); waiting: media seconds of each job not started.
 *
 * The range spans the rates measured so far, slowest to fastest. The running
 * job adds its media left over them and its tail, between none and twice the
 * longest of the finished runs' tails and its tail guess. A job not
 * measured yet adds its media over them and the time a run spends around the
 * tool's work (reaching it, starting it, checking the result), as the
 * finished runs showed it, or before any has finished, the running job's
 * lead time and tail guess.
 */
export function queueEtaRange({ current = null, done = [], waiting = [] }) {
  const measured = current !== null && current.mediaLeft !== null && current.mediaLeft >= 0
  const pending = current && !measured ? [current.mediaSeconds ?? 0, ...waiting] : waiting
  if (!current && pending.length === 0) return null
  const rates = positive([...done.map((s) => s.rate), current?.rate])
  const tailGuess = current?.tailGuess >= 0 ? [current.tailGuess] : []
  const aroundGuess = current?.leadTime >= 0 ? [current.leadTime + (current.tailGuess ?? 0)] : []
  let low = 0
  let high = 0
  if (rates.length > 0) {
    const [slowest, fastest] = spread(rates)
    const finished = done.filter((s) => s.rate > 0 && s.wallSeconds > 0)
    if (measured) {
      // A tail may be as short as nothing: the low end leaves it out.
      const tails = finished.filter((s) => s.tailSeconds >= 0).map((s) => s.tailSeconds)
      low += current.mediaLeft / fastest
      high += current.mediaLeft / slowest + TAIL_ALLOWANCE * spread([...tails, ...tailGuess])[1]
    }
    const overheads = finished.map((s) => Math.max(0, s.wallSeconds - s.mediaSeconds / s.rate))
    const [fewest, most] = spread(overheads.length > 0 ? overheads : aroundGuess)
    low += sum(pending) / fastest + pending.length * fewest
    high += sum(pending) / slowest + pending.length * most
  } else {
    // Runs too short to report a rate: their whole time per media second.
    const throughputs = positive(done.map((s) => (s.wallSeconds > 0 ? s.mediaSeconds / s.wallSeconds : 0)))
    if (measured || throughputs.length === 0) return null
    low = sum(pending) / Math.max(...throughputs)
    high = sum(pending) / Math.min(...throughputs)
  }
  return { low: low * (1 - RANGE_MARGIN), high: high * (1 + RANGE_MARGIN) }
}

/**
 * Time left of a run made of stages that go at different paces, with pauses
 * between them (a merge: each file written as a part and checked, then the
 * join), as a range in seconds like a queue's, or null before a rate is
 * measured: its rate over the whole run so far, pauses included, so a fast
 * or a paused stretch does not swing it. The rest of the run is the
 * queue's one job still running (queueEtaRange).
 */
export function stagedRunRange(clock) {
  const rate = runRate(clock, { share: 1 })
  if (rate === null || !(clock.length > 0)) return null
  const mediaLeft = Math.max(0, clock.length - clock.marks.at(-1).position)
  return queueEtaRange({ current: { mediaLeft, rate, leadTime: null, tailGuess: null, mediaSeconds: mediaLeft } })
}

/**
 * The progress dialog's words for stagedRunRange: "剩余 约 3–5 分钟"; "" while
 * it cannot be told. A range that reaches past the one shown but still
 * overlaps it brings no news: the shown one stays (kept in the clock), so
 * the words step down as the run goes on and go up only when it has really
 * slowed down.
 */
export function formatStagedEta(clock) {
  const range = stagedRunRange(clock)
  if (!range) return ''
  const shown = clock.shownRange
  if (!shown || range.high <= shown.high || range.low > shown.high) clock.shownRange = range
  return `剩余 ${formatQueueRange(clock.shownRange)}`
}

/** "剩余 约 m:ss" (minutes unbounded, seconds rounded up); "" for an unknown value. */
export function formatEta(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return ''
  const whole = Math.ceil(seconds)
  const minutes = Math.floor(whole / 60)
  const rest = String(whole % 60).padStart(2, '0')
  return translate('eta.left', { minutes, seconds: rest })
}

/** "约 3–5 分钟", "约 2 分钟" when both ends meet, "约 1 分钟内" for less; "" for null. */
export function formatQueueRange(range) {
  if (!range) return ''
  const high = Math.max(1, Math.ceil(range.high / 60))
  const low = Math.min(high, Math.max(1, Math.floor(range.low / 60)))
  if (high === 1) return translate('eta.withinAMinute')
  if (low === high) return translate('eta.minutes', { count: high })
  return translate('eta.minutesRange', { low, high })
}
