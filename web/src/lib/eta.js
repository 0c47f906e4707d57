// Time left: for one run from its position and the wall time it took, and for
// a whole queue as a range from the throughput measured so far.

// A measured rate is one sample of a varying speed: the range is widened by
// this share on both sides, so one fast or slow sample does not promise too much.
const RANGE_MARGIN = 0.2

/** Seconds left of a run that reached percent after elapsedSeconds, or null while unknown. */
export function etaSeconds({ elapsedSeconds, percent }) {
  if (!(elapsedSeconds > 0) || !(percent > 0) || percent >= 100) return null
  return (elapsedSeconds * (100 - percent)) / percent
}

/** "剩余 约 m:ss" (minutes unbounded, seconds rounded up); "" for an unknown value. */
export function formatEta(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return ''
  const whole = Math.ceil(seconds)
  const minutes = Math.floor(whole / 60)
  const rest = String(whole % 60).padStart(2, '0')
  return `剩余 约 ${minutes}:${rest}`
}

/**
 * Time left for a queue, as {low, high} in seconds, or null without a
 * measurement. samples: [{mediaSeconds, wallSeconds}] of runs done (or under
 * way); remainingMediaSeconds: media still to process. The range spans the
 * slowest and fastest measured throughput (media seconds per wall second).
 */
export function queueEtaRange({ samples, remainingMediaSeconds }) {
  if (!(remainingMediaSeconds >= 0)) return null
  const rates = (samples ?? [])
    .filter((s) => s && s.mediaSeconds > 0 && s.wallSeconds > 0)
    .map((s) => s.mediaSeconds / s.wallSeconds)
  if (rates.length === 0) return null
  const fastest = Math.max(...rates)
  const slowest = Math.min(...rates)
  return {
    low: (remainingMediaSeconds / fastest) * (1 - RANGE_MARGIN),
    high: (remainingMediaSeconds / slowest) * (1 + RANGE_MARGIN),
  }
}

/** "约 3–5 分钟", "约 2 分钟" when both ends meet, "约 1 分钟内" for less; "" for null. */
export function formatQueueRange(range) {
  if (!range) return ''
  const high = Math.max(1, Math.ceil(range.high / 60))
  const low = Math.min(high, Math.max(1, Math.floor(range.low / 60)))
  if (high === 1) return '约 1 分钟内'
  if (low === high) return `约 ${high} 分钟`
  return `约 ${low}–${high} 分钟`
}
