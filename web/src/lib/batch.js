// The list model and job queue shared by the batch pages. Functions change
// the state they are given (a reactive object in the pages) and return what
// the page has to do next, so the pages only send commands and show toasts.
import { parseProgressText } from './progress.js'

export const STATUS_IDLE = 0
export const STATUS_BUSY = 1
export const STATUS_DONE = 2

export function createBatchState(extra = {}) {
  return { rows: [], busy: false, queue: [], running: null, ...extra }
}

export function freshRowData() {
  return { status: STATUS_IDLE, message: '', process: 0, format: 'mp4', output: '' }
}

/** Appends the records whose filepath is not listed yet; returns how many were added. */
export function addRecords(state, records) {
  if (!Array.isArray(records)) return 0
  let added = 0
  for (const record of records) {
    if (!record || typeof record !== 'object') continue
    if (state.rows.some((row) => row.filepath === record.filepath)) continue
    state.rows.push({ ...record, data: freshRowData() })
    added++
  }
  return added
}

/** Removes the idle row with that filepath; a queued or running row stays. */
export function removeRow(state, filepath) {
  const at = state.rows.findIndex((row) => row.filepath === filepath)
  if (at < 0 || state.rows[at].data.status !== STATUS_IDLE) return false
  state.rows.splice(at, 1)
  return true
}

export function setAllFormats(state, format) {
  for (const row of state.rows) row.data.format = format
}

/** Queues every row (makeJob(row) -> job with id) and returns the first job, or null. */
export function startQueue(state, makeJob) {
  state.busy = true
  state.queue = state.rows.map((row) => {
    row.data.status = STATUS_BUSY
    row.data.message = ''
    row.data.process = 0
    row.data.output = ''
    return makeJob(row)
  })
  return takeNextJob(state)
}

/** Takes the next job off the queue; ends busy when none is left. */
export function takeNextJob(state) {
  const job = state.queue.shift() ?? null
  state.running = job ? job.id : null
  if (!job) state.busy = false
  return job
}

/**
 * Applies a progress text to the rows. Returns
 *   {kind: 'ignored'}                      no row has that id
 *   {kind: 'progress', row}
 *   {kind: 'finished', row, next}          next job to run (null when the queue is done)
 * A finish with an empty queue ends busy; the caller shows its toast.
 */
export function applyProgress(state, text) {
  const progress = parseProgressText(text)
  if (!progress) return { kind: 'ignored' }
  const row = state.rows.find((r) => r.id === progress.id)
  if (!row) return { kind: 'ignored' }
  row.data.status = STATUS_BUSY
  if (!progress.done) {
    row.data.process = progress.percent
    return { kind: 'progress', row }
  }
  row.data.process = 100
  row.data.status = STATUS_IDLE
  row.data.output = progress.output
  return { kind: 'finished', row, next: takeNextJob(state) }
}

/**
 * A failed run: marks the running row with the error, returns it to idle
 * and moves on. Returns {kind: 'ignored'} when nothing is running, else
 * {kind: 'failed', row, next} (next null when the queue is done).
 */
export function applyFailure(state, message) {
  if (!state.busy || state.running === null) return { kind: 'ignored' }
  const row = state.rows.find((r) => r.id === state.running)
  if (row) {
    row.data.message = String(message ?? '')
    row.data.status = STATUS_IDLE
  }
  return { kind: 'failed', row: row ?? null, next: takeNextJob(state) }
}

/**
 * Ends a run of the whole list (split and merge pages): busy off, list
 * emptied. With keepFailed, rows whose run failed stay so their error shows.
 */
export function finishAndClear(state, { keepFailed = false } = {}) {
  state.busy = false
  state.queue = []
  state.running = null
  const kept = keepFailed ? state.rows.filter((row) => row.data.message) : []
  state.rows.splice(0, state.rows.length, ...kept)
}
