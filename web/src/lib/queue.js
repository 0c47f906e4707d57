// The job queue of the batch pages: the list of rows, which of them wait,
// which one runs, and what each progress text, cancellation or end of a run
// does to them. Functions change the state they are given (a store's state in
// the window) and return what the caller has to do next, so they run in tests
// without a window. Times are passed in (milliseconds), never read here.
import { parseProgressText } from './progress.js'
import { translate } from '../i18n/translate.js'
import {
  finishedRunSample, lastTail, noteProgress, queueEtaRange, runLeadTime, runMediaLeft, runRate, runSecondsLeft,
  startRunClock, toolStartCost,
} from './eta.js'

// `status` is the row's coarse state that the list reads: 0 the row may be
// deleted, 1 it waits or runs. (Lists stored by earlier versions may also
// hold a 2, which marked a finished row.)
export const STATUS_IDLE = 0
export const STATUS_BUSY = 1

// What the row shows.
export const ROW_IDLE = 'idle'
export const ROW_WAITING = 'waiting'
export const ROW_RUNNING = 'running'
export const ROW_DONE = 'done'
export const ROW_FAILED = 'failed'
export const ROW_CANCELLED = 'cancelled'
export const ROW_UNFINISHED = 'unfinished'
export const ROW_SKIPPED = 'skipped'

// Read in the window's language each time they are shown.
export const ROW_LABELS = {
  get [ROW_WAITING]() {
    return translate('row.waiting')
  },
  get [ROW_CANCELLED]() {
    return translate('row.cancelled')
  },
  get [ROW_UNFINISHED]() {
    return translate('row.unfinished')
  },
  get [ROW_SKIPPED]() {
    return translate('row.skipped')
  },
}

export function createQueueState(extra = {}) {
  return { rows: [], busy: false, waiting: [], running: null, samples: [], queueEta: null, batch: [], ...extra }
}

export function freshRowData(format = 'mp4') {
  return {
    status: STATUS_IDLE,
    state: ROW_IDLE,
    message: '',
    detail: '', // the tool's own words behind message, shown on request
    process: 0,
    format,
    output: '',
    pieces: [], // a split's pieces: [{path, seconds}]
    produced: null, // the target of the row's last finished run
    clock: null, // the running job's progress over time (lib/eta.js)
    eta: null,
  }
}

/**
 * Appends the records whose filepath is not listed yet; returns how many were
 * added. With mediaOnly, records of still pictures are left out and their
 * file names put in `refused` (when given). formatOf(record) gives a new
 * row's starting format.
 */
export function addRecords(state, records, { mediaOnly = false, refused = null, formatOf = null } = {}) {
  if (!Array.isArray(records)) return 0
  // One look-up per record, however long the list: a drop of a thousand files
  // onto a thousand rows stays linear.
  const listed = new Set(state.rows.map((row) => row.filepath))
  let added = 0
  for (const record of records) {
    if (!record || typeof record !== 'object') continue
    if (mediaOnly && record.is_media === false) {
      refused?.push(record.filename ?? record.filepath)
      continue
    }
    if (listed.has(record.filepath)) continue
    listed.add(record.filepath)
    // A video's facts come with its record (one run of the tool read both).
    const { facts, ...fields } = record
    const data = freshRowData(formatOf?.(record) ?? 'mp4')
    if (Array.isArray(facts?.streams)) data.facts = facts
    state.rows.push({ ...fields, data })
    added++
  }
  return added
}

/** The notice for pictures left out of a video page, or '' when there were none. */
export function refusedPicturesText(names) {
  if (!names.length) return ''
  return translate('queue.picturesRefused', { names: names.join(translate('queue.listSeparator')) })
}

/** Removes the idle row with that filepath; a waiting or running row stays. */
export function removeRow(state, filepath) {
  const at = state.rows.findIndex((row) => row.filepath === filepath)
  if (at < 0 || state.rows[at].data.status === STATUS_BUSY) return false
  state.rows.splice(at, 1)
  return true
}

/**
 * Sets a row's format. A finished row whose result was of another format no
 * longer shows that result: it is idle again, to be converted anew.
 */
export function setRowFormat(row, format) {
  row.data.format = format
  const stale = row.data.state === ROW_DONE && (row.data.produced ?? null) !== format
  if (stale || row.data.state === ROW_SKIPPED) {
    setRowState(row, ROW_IDLE, STATUS_IDLE)
    Object.assign(row.data, { process: 0, output: '', pieces: [], message: '' })
  }
}

export function setAllFormats(state, format) {
  for (const row of state.rows) if (row.data.status !== STATUS_BUSY) setRowFormat(row, format)
}

const rowOf = (state, id) => state.rows.find((row) => row.id === id)

function setRowState(row, rowState, status) {
  row.data.state = rowState
  row.data.status = status
  row.data.eta = null
}

/**
 * Queues the rows that have not finished or whose target (targetOf(row))
 * differs from what their last run made, with makeJob(row) -> {id, ...}; the
 * job remembers the target. A row for which skip(row) holds (a conversion to
 * the file's own format) is marked "无需转换" instead. Returns the first job
 * to run, or null when there is nothing to run (the queue stays idle).
 */
export function startQueue(state, makeJob, now, targetOf = () => null, skip = () => false) {
  const pending = state.rows.filter(
    (row) => row.data.state !== ROW_DONE || (row.data.produced ?? null) !== targetOf(row),
  )
  const chosen = []
  for (const row of pending) {
    if (!skip(row)) chosen.push(row)
    else if (row.data.state !== ROW_SKIPPED) {
      setRowState(row, ROW_SKIPPED, STATUS_IDLE)
      Object.assign(row.data, { message: '', detail: '', process: 0, output: '', pieces: [] })
    }
  }
  if (chosen.length === 0) return null
  state.busy = true
  state.samples = []
  state.queueEta = null
  state.waiting = chosen.map((row) => {
    setRowState(row, ROW_WAITING, STATUS_BUSY)
    Object.assign(row.data, { message: '', detail: '', process: 0, output: '', pieces: [], clock: null })
    return { duration: Number(row.duration) || 0, target: targetOf(row), ...makeJob(row) }
  })
  state.batch = chosen.map((row) => row.id)
  return takeNextJob(state, now)
}

/** Takes the next job off the queue and marks its row running; ends busy when none is left. */
export function takeNextJob(state, now) {
  const job = state.waiting.shift() ?? null
  state.running = job
  if (!job) {
    state.busy = false
    state.queueEta = null
    return null
  }
  const row = rowOf(state, job.id)
  if (row) {
    setRowState(row, ROW_RUNNING, STATUS_BUSY)
    row.data.clock = startRunClock(now)
  }
  updateQueueEta(state)
  return job
}

/** True when a text or event for this task id belongs to this queue's running job. */
export function ownsTask(state, id) {
  return state.running !== null && state.running.id === id
}

// The placeholder "1,100" is sent while the tool has not told the total yet:
// it moves the bar to 1 % but measures nothing.
const isPlaceholder = (p) => p.current === 1 && p.total === 100

/**
 * Applies a progress text of the running job. Returns
 *   {kind: 'ignored'}                   not the running job's text
 *   {kind: 'progress', row}
 *   {kind: 'finished', row, next}       next job to run (null when the queue is done)
 */
export function applyProgress(state, text, now) {
  const progress = parseProgressText(text)
  if (!progress || !ownsTask(state, progress.id)) return { kind: 'ignored' }
  const row = rowOf(state, progress.id)
  if (!row) return { kind: 'ignored' }
  if (progress.done) {
    const clock = row.data.clock ?? startRunClock(now)
    state.samples.push(finishedRunSample(clock, { mediaSeconds: Number(row.duration) || 0, endedAt: now }))
    setRowState(row, ROW_DONE, STATUS_IDLE)
    row.data.process = 100
    row.data.output = progress.output
    row.data.produced = state.running?.target ?? null
    return { kind: 'finished', row, next: takeNextJob(state, now) }
  }
  row.data.process = progress.percent
  if (!isPlaceholder(progress)) {
    row.data.clock ??= startRunClock(now)
    noteProgress(row.data.clock, { at: now, ...progress })
  }
  // Hidden until a rate is measured between two blocks. The runs finished
  // before it tell how long a run goes on after the tool's work.
  row.data.eta = runSecondsLeft(row.data.clock, { tail: lastTail(state.samples) })
  updateQueueEta(state)
  return { kind: 'progress', row }
}

/**
 * The pieces the running job made, told just before its success:
 * {id, pieces: [{path, seconds}]}. Returns {kind: 'ignored'} or
 * {kind: 'pieces', row}.
 */
export function applyPieces(state, record) {
  if (!record || typeof record !== 'object' || !ownsTask(state, record.id)) return { kind: 'ignored' }
  const row = rowOf(state, record.id)
  if (!row) return { kind: 'ignored' }
  const pieces = Array.isArray(record.pieces) ? record.pieces : []
  row.data.pieces = pieces
    .filter((piece) => typeof piece?.path === 'string' && piece.path !== '')
    .map((piece) => ({ path: piece.path, seconds: Math.max(0, Number(piece.seconds) || 0) }))
  return { kind: 'pieces', row }
}

/**
 * The running job was cancelled: its row shows "已取消" and the queue goes on.
 * Returns {kind: 'ignored'} or {kind: 'cancelled', row, next}.
 */
export function applyCancelled(state, id, now) {
  if (!ownsTask(state, id)) return { kind: 'ignored' }
  const row = rowOf(state, id)
  if (row) {
    setRowState(row, ROW_CANCELLED, STATUS_IDLE)
    row.data.process = 0
  }
  return { kind: 'cancelled', row: row ?? null, next: takeNextJob(state, now) }
}

/**
 * The run of job id ended (its command answered). A run that already reported
 * its success or cancellation is ignored; any other end is a failure carrying
 * message (why, in words the user reads) and detail (the tool's own line),
 * or a cancellation when the answer says so.
 * Returns {kind: 'ignored'}, {kind: 'cancelled', ...} or {kind: 'failed', row, next}.
 */
export function applyRunEnded(state, id, { cancelled = false, message = '', detail = '' } = {}, now) {
  if (!ownsTask(state, id)) return { kind: 'ignored' }
  if (cancelled) return applyCancelled(state, id, now)
  const row = rowOf(state, id)
  if (row) {
    setRowState(row, ROW_FAILED, STATUS_IDLE)
    row.data.message = String(message || '处理失败')
    row.data.detail = String(detail || '')
  }
  return { kind: 'failed', row: row ?? null, next: takeNextJob(state, now) }
}

/**
 * "停止": the waiting rows go back to idle and the queue is emptied. Returns
 * the id of the running job, which the caller cancels, or null.
 */
export function stopQueue(state) {
  for (const job of state.waiting) {
    const row = rowOf(state, job.id)
    if (row) setRowState(row, ROW_IDLE, STATUS_IDLE)
  }
  state.waiting = []
  if (state.running === null) state.busy = false
  state.queueEta = null
  return state.running ? state.running.id : null
}

/** How the rows of the last start ended: {done, failed, cancelled}. */
export function queueOutcome(state) {
  const outcome = { done: 0, failed: 0, cancelled: 0 }
  for (const id of state.batch ?? []) {
    const row = rowOf(state, id)
    if (row?.data.state === ROW_DONE) outcome.done++
    else if (row?.data.state === ROW_FAILED) outcome.failed++
    else if (row?.data.state === ROW_CANCELLED) outcome.cancelled++
  }
  return outcome
}

/**
 * The notice at the end of a queue: {type, message}. "全部完成" only when
 * every row of the start is done; otherwise the counts, and a warning.
 */
export function outcomeNotice({ done, failed, cancelled }, allDoneText = translate('queue.allDone')) {
  if (failed === 0 && cancelled === 0) return { type: 'success', message: allDoneText }
  const parts = [translate('queue.done', { count: done })]
  if (failed > 0) parts.push(translate('queue.failed', { count: failed }))
  if (cancelled > 0) parts.push(translate('queue.cancelled', { count: cancelled }))
  return { type: failed > 0 ? 'error' : 'warning', message: parts.join(translate('queue.countSeparator')) }
}

/**
 * After a restart nothing runs any more: rows that waited or ran show
 * "未完成" and are queued again with the next start.
 */
export function recoverUnfinished(state) {
  for (const row of state.rows) {
    if (row.data.status === STATUS_BUSY || [ROW_WAITING, ROW_RUNNING].includes(row.data.state)) {
      setRowState(row, ROW_UNFINISHED, STATUS_IDLE)
      row.data.process = 0
    }
  }
  state.waiting = []
  state.running = null
  state.busy = false
  state.queueEta = null
}

/**
 * Ends a run of the whole list (merge page): the finished rows leave the list; rows that failed, were cancelled or never ran stay so
 * their state shows.
 */
export function finishAndClear(state) {
  state.busy = false
  state.waiting = []
  state.running = null
  state.queueEta = null
  const kept = state.rows.filter((row) => row.data.state !== ROW_DONE && row.data.status !== STATUS_BUSY)
  state.rows.splice(0, state.rows.length, ...kept)
}

// The queue's time left from the running job's measured time left and the
// rates and overheads of the runs so far, over the media still waiting.
function updateQueueEta(state) {
  const job = state.running
  const row = job ? rowOf(state, job.id) : null
  const clock = row?.data.clock ?? null
  const current = job
    ? {
      mediaLeft: runMediaLeft(clock),
      rate: runRate(clock),
      leadTime: runLeadTime(clock),
      tailGuess: toolStartCost(clock),
      mediaSeconds: Math.max(0, (clock?.length || Number(job.duration) || 0) - (clock?.marks.at(-1)?.position ?? 0)),
    }
    : null
  state.queueEta = queueEtaRange({
    current,
    done: state.samples,
    waiting: state.waiting.map((waiting) => Number(waiting.duration) || 0),
  })
}

/**
 * Moves the row at index `from` to index `to` (the others close up), as the
 * order buttons and the drag handle ask. Nothing moves while the list runs.
 * Returns whether the order changed.
 */
export function moveRow(state, from, to) {
  const count = state.rows.length
  const inside = (i) => Number.isInteger(i) && i >= 0 && i < count
  if (state.busy || !inside(from) || !inside(to) || from === to) return false
  const [row] = state.rows.splice(from, 1)
  state.rows.splice(to, 0, row)
  return true
}
