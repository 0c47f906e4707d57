// Merge page logic: the whole list goes to the native merge at once and its
// progress drives the global progress dialog.
import { parseProgressText } from './progress.js'
import { mergeRequest } from './jobs.js'
import { ROW_IDLE, ROW_RUNNING, STATUS_BUSY, STATUS_IDLE } from './queue.js'

// The task id the native merge reports under, and the text shown at once,
// before the native side reports anything.
export const MERGE_TASK = 'MergeVideo'
export const MERGE_START_TEXT = 'MergeVideo:::1,100'

/**
 * What a merge progress text means for the dialog: {done, value, title}.
 * Only the part after ":::" counts.
 */
export function mergeProgressUpdate(text) {
  const progress = parseProgressText(text)
  if (!progress) return null
  if (progress.done) return { done: true, value: 100, title: '合并完成', output: progress.output }
  return { done: false, value: progress.percent.toFixed(1), title: '正在合并中' }
}

/** Marks the run as started and returns the "merge-video" request. */
export function startMerge(state, convert = false) {
  state.busy = true
  for (const row of state.rows) {
    row.data.status = STATUS_BUSY
    row.data.state = ROW_RUNNING
    row.data.message = ''
  }
  return mergeRequest(state.rows, state.dir, convert)
}

/** Shows the overall percentage on every listed row's gauge. */
export function setRowsProcess(state, value) {
  for (const row of state.rows) row.data.process = Number(value)
}

/** A merge that ended without success: rows back to idle showing rowState, busy off. */
export function abandonMerge(state, rowState = ROW_IDLE) {
  state.busy = false
  for (const row of state.rows) {
    row.data.status = STATUS_IDLE
    row.data.state = rowState
    row.data.process = 0
  }
}

// Names compared as a reader orders them: "clip2" before "clip10".
const byName = new Intl.Collator('zh-Hans-CN', { numeric: true, sensitivity: 'base' })

/**
 * The records of one addition in the order of their paths, so that a folder
 * or a set of files joins in name order whatever order the system listed
 * them in. Records without a path keep their place after the others.
 */
export function inNameOrder(records) {
  if (!Array.isArray(records)) return records
  return records
    .map((record, at) => ({ record, at }))
    .sort((a, b) => {
      const pa = a.record?.filepath
      const pb = b.record?.filepath
      if (typeof pa !== 'string' || typeof pb !== 'string') return (typeof pa !== 'string') - (typeof pb !== 'string') || a.at - b.at
      return byName.compare(pa, pb) || a.at - b.at
    })
    .map(({ record }) => record)
}
