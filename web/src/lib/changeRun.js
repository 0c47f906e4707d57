// The run of the video change page: which run the progress dialog shows, the
// run whose success and proof still count, the result it made and, for a
// cut, its proof or why it was refused. Functions change the state they are
// given (the page's reactive copy), so they run in tests without a window;
// those that start or end a run, or move it on, return what the page has to
// do next:
//   {open: {taskId, title}}           open the progress dialog for the run
//   {notice}                          send this desktop notice
//   {dialog: {value, title, progress}} show this in the progress dialog
//   {close: true}                     close the progress dialog
// An empty object asks for nothing.
import { changeProgress } from './change.js'
import { jobNotice } from './notices.js'
import { parseProgressText } from './progress.js'
import { fileNameOf } from './results.js'
import { JOB_CANCELLED, JOB_FAILED } from './jobOutcome.js'

const RUNNING_TITLE = '正在处理'

export function createChangeRun() {
  return {
    running: '', // the id of the video whose run the dialog shows; '' when none runs
    lastRun: null, // the id whose success text and proof count; null once it failed or was cancelled
    result: '', // the output of the last finished run
    cutProof: null, // what the last cut's check proved
    cutFailure: '', // why the last cut was refused ('' when it was not)
  }
}

export const isRunning = (state) => state.running !== ''

/** Sets the result path; a proof belongs to a result and goes with it. */
function setResult(state, path) {
  state.result = path
  if (!path) state.cutProof = null
}

/** The result no longer matches what the form shows (another video, operation or watermark type). */
export function clearResult(state) {
  setResult(state, '')
}

/** A run of the video `id` starts: the last result and refusal go. */
export function startRun(state, id) {
  clearResult(state)
  state.cutFailure = ''
  state.running = String(id)
  state.lastRun = state.running
  return { open: { taskId: state.running, title: RUNNING_TITLE } }
}

// The dialog stops showing the run; true when it showed one.
function endRun(state) {
  if (!isRunning(state)) return false
  state.running = ''
  return true
}

/**
 * A "FFmpegProgress" text. The success text of the last run sets the result
 * even when the run's reply came first; progress shows only while a run is
 * shown.
 */
export function applyProgress(state, text) {
  const update = changeProgress(text)
  if (!update) return {}
  if (update.done && update.id === state.lastRun) {
    setResult(state, update.path)
    const notice = jobNotice('change', { ok: true, name: fileNameOf(update.path) })
    if (!endRun(state)) return { notice }
    return { notice, dialog: { value: update.value, title: update.title }, close: true }
  }
  if (!update.done && isRunning(state)) {
    return { dialog: { value: update.value, title: update.title, progress: parseProgressText(text) } }
  }
  return {}
}

/** The run failed ("error" with its reason): no result is offered; a cut says why under its form. */
export function applyError(state, reason, act) {
  if (!isRunning(state)) return {}
  const why = String(reason ?? '')
  if (act === 'cut') state.cutFailure = why
  state.lastRun = null
  clearResult(state)
  endRun(state)
  return { notice: jobNotice('change', { ok: false, reason: why }), close: true }
}

/** The run was cancelled: no result, no notice. */
export function applyCancelled(state) {
  if (!isRunning(state)) return {}
  state.lastRun = null
  clearResult(state)
  endRun(state)
  return { close: true }
}

/**
 * The run's command answered (or could not be sent). A success has been
 * reported by then, so a run still shown ended otherwise: the dialog closes.
 */
export function applyRunEnded(state) {
  return endRun(state) ? { close: true } : {}
}

/** The run's command answered with how its own run ended (lib/jobOutcome.js). */
export function applyRunAnswer(state, outcome, act) {
  if (outcome.kind === JOB_FAILED) return applyError(state, outcome.message, act)
  if (outcome.kind === JOB_CANCELLED) return applyCancelled(state)
  return applyRunEnded(state)
}

/** "FFmpegCutProof": what the last cut's check proved; a proof of another run is not shown. */
export function applyCutProof(state, proof) {
  if (proof && typeof proof === 'object' && String(proof.id) === state.lastRun) state.cutProof = proof
}
