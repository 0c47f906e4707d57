// Progress texts of a tool run: "<id>:::<cur>,<total>", "<id>:::1,100" while
// the total is unknown, and "<id>:::successful,<output path>".

const SEPARATOR = ':::'

/**
 * Splits a progress text. Returns {id, done: true, output} for a success,
 * {id, done: false, current, total, percent} for progress, or null when the
 * text is not a progress text.
 */
export function parseProgressText(text) {
  if (typeof text !== 'string') return null
  const at = text.indexOf(SEPARATOR)
  if (at < 0) return null
  const id = text.slice(0, at)
  const rest = text.slice(at + SEPARATOR.length)
  if (rest.includes('successful')) {
    const after = rest.slice(rest.indexOf('successful') + 'successful'.length)
    // The runner doubles backslashes in the path it reports.
    const output = after.startsWith(',') ? after.slice(1).replaceAll('\\\\', '\\') : ''
    return { id, done: true, output }
  }
  const [cur, tot] = rest.split(',')
  const current = Number(cur)
  const total = Number(tot)
  if (!Number.isFinite(current) || !Number.isFinite(total) || total <= 0) return null
  return { id, done: false, current, total, percent: (current / total) * 100 }
}
