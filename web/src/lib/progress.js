// Progress texts of a tool run: "<id>:::<cur>,<total>", "<id>:::1,100" while
// the total is unknown, and "<id>:::successful,<output path>". After cur and
// total the runner adds named figures, ",at=<position>,of=<length>,run=<seconds
// since it started the tool>" to the millisecond and ",speed=<the tool's
// speed>" once the tool has told it; a text without them still reads.

const SEPARATOR = ':::'

/**
 * Splits a progress text. Returns {id, done: true, output} for a success,
 * {id, done: false, current, total, percent, position, length, run, speed}
 * for progress (position and length fall back to current and total, run and
 * speed to null), or null when the text is not a progress text.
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
  const [cur, tot, ...named] = rest.split(',')
  const current = Number(cur)
  const total = Number(tot)
  if (!Number.isFinite(current) || !Number.isFinite(total) || total <= 0) return null
  const figures = namedFigures(named)
  return {
    id,
    done: false,
    current,
    total,
    percent: (current / total) * 100,
    position: figures.at >= 0 ? figures.at : current,
    length: figures.of > 0 ? figures.of : total,
    run: figures.run >= 0 ? figures.run : null,
    speed: figures.speed > 0 ? figures.speed : null,
  }
}

// {name: number} of "name=number" fields; others are left out.
function namedFigures(fields) {
  const figures = {}
  for (const field of fields) {
    const at = field.indexOf('=')
    const value = at > 0 && field.length > at + 1 ? Number(field.slice(at + 1)) : Number.NaN
    if (Number.isFinite(value)) figures[field.slice(0, at)] = value
  }
  return figures
}
