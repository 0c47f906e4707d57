// Reading back what the page stored in its local storage (the queues' lists,
// the interface settings). What comes back may be anything: an older
// version's shape, a half-written text, another program's value. Each read
// keeps only what has the shape the page works with and takes the default
// for the rest, so a bad value gives an empty list or a default setting,
// never a page that cannot show its list; the store then writes the clean
// value back over it.
import {
  ROW_CANCELLED, ROW_DONE, ROW_FAILED, ROW_IDLE, ROW_RUNNING, ROW_SKIPPED, ROW_UNFINISHED, ROW_WAITING, freshRowData,
} from './queue.js'

/** The value of a JSON text, or undefined when it is none. */
export function readJson(text) {
  if (typeof text !== 'string') return undefined
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

const isRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value)

function kindOf(value) {
  if (value === null) return 'null'
  if (Array.isArray(value)) return 'list'
  if (typeof value === 'number') return Number.isFinite(value) ? 'number' : 'not a number'
  return typeof value
}

/**
 * A record with exactly the keys of defaults, each taken from saved where it
 * has the default's kind (text, number, boolean, list, record, null).
 */
export function conform(saved, defaults) {
  const from = isRecord(saved) ? saved : {}
  const out = {}
  for (const [key, fallback] of Object.entries(defaults)) {
    out[key] = Object.hasOwn(from, key) && kindOf(from[key]) === kindOf(fallback) ? from[key] : fallback
  }
  return out
}

/** Saves a store's settings as JSON and reads them back over its defaults. */
export function settingsSerializer(defaults) {
  return {
    serialize: (state) => JSON.stringify(state),
    deserialize: (text) => conform(readJson(text), defaults),
  }
}

// What a row of the batch lists holds besides its data: a file record as the
// native side sends it.
const RECORD = { id: '', filename: '', filepath: '', thumb: '', size: 0, width: 0, height: 0, duration: 0, format: '', is_media: true }
const ROW_STATES = [ROW_IDLE, ROW_WAITING, ROW_RUNNING, ROW_DONE, ROW_FAILED, ROW_CANCELLED, ROW_UNFINISHED, ROW_SKIPPED]
const isText = (value) => typeof value === 'string'
const isNumber = (value) => typeof value === 'number' && Number.isFinite(value)

function readPieces(pieces) {
  if (!Array.isArray(pieces)) return []
  return pieces
    .filter((piece) => isRecord(piece) && isText(piece.path) && piece.path !== '' && isNumber(piece.seconds))
    .map(({ path, seconds }) => ({ path, seconds }))
}

function readRowData(saved) {
  const data = conform(saved, freshRowData())
  const from = isRecord(saved) ? saved : {}
  if (!ROW_STATES.includes(data.state)) data.state = ROW_IDLE
  if (![0, 1, 2].includes(data.status)) data.status = 0
  data.pieces = readPieces(data.pieces)
  // The target of the last finished run: a format or an interval.
  if (isText(from.produced) || isNumber(from.produced)) data.produced = from.produced
  // A conversion row's stream facts, or why they could not be read.
  if (isRecord(from.facts)) data.facts = from.facts
  if (isText(from.factsError)) data.factsError = from.factsError
  if (isText(from.factsDetail)) data.factsDetail = from.factsDetail
  return data
}

/** The rows of a saved list that are rows: each a file record with an id and a path, listed once. */
export function readRows(saved) {
  if (!Array.isArray(saved)) return []
  const listed = new Set()
  const rows = []
  for (const row of saved) {
    if (!isRecord(row) || !isText(row.id) || row.id === '' || !isText(row.filepath) || row.filepath === '') continue
    if (listed.has(row.filepath)) continue
    listed.add(row.filepath)
    rows.push({ ...conform(row, RECORD), data: readRowData(row.data) })
  }
  return rows
}

// What a finished run measured (lib/eta.js finishedRunSample).
function readSamples(saved) {
  if (!Array.isArray(saved)) return []
  const numberOrNull = (value) => value === null || isNumber(value)
  return saved.filter((s) => isRecord(s) && isNumber(s.mediaSeconds) && isNumber(s.wallSeconds) &&
    numberOrNull(s.rate) && numberOrNull(s.tailSeconds))
}

/**
 * A saved queue read back: its rows and the runs' measures. Nothing runs
 * after a restart, so the queue itself comes back empty and idle.
 */
export function readSavedQueue(text) {
  const saved = readJson(text)
  const from = isRecord(saved) ? saved : {}
  return { rows: readRows(from.rows), busy: false, waiting: [], running: null, samples: readSamples(from.samples) }
}
