// Routing of the native "message" event: toasts, page methods, the global
// progress dialog.

export const TOAST_KINDS = ['warning', 'success', 'info', 'error']

export const PAGE_EVENTS = [
  'SplitVideoSuccess',
  'MergeVideoSuccess',
  'AddSelectFile',
  'SelectDirectoryData',
  'VideoDownloadFoundUrl',
  'VideoChangeSuccess',
  'FFmpegProgress',
  'FFmpegCancelled',
  'HaveNewVersion',
  // What a finished cut's check proved, just before its success.
  'FFmpegCutProof',
]

// Events of a tool run: offered first to the queues, which follow their jobs
// whichever page is shown; only what no queue takes reaches the shown page.
// "FFmpegPieces" names the pieces a split made, just before its success.
export const QUEUE_EVENTS = ['FFmpegProgress', 'FFmpegCancelled', 'FFmpegPieces']

// A run's events that no queue took go to the shown page, which takes them
// only when it follows runs of its own (the change page); the batch pages
// leave theirs to their queues.
const OPTIONAL_PAGE_EVENTS = [...QUEUE_EVENTS, 'FFmpegCutProof']

// Failures are also handed to the shown page (method "error") so a batch
// page can release the job that failed; pages without it are not bothered.
export const PAGE_ERROR_METHOD = 'error'

/**
 * Parses an event payload {obj, args, data}. args is parsed too when it
 * holds a "{" ("[]" stays text). Returns null when either parse fails: such
 * an event is dropped whole.
 */
export function parseEventPayload(text) {
  let record
  try {
    record = JSON.parse(text)
  } catch {
    return null
  }
  if (record === null || typeof record !== 'object') return null
  if (typeof record.args === 'string' && record.args.includes('{')) {
    try {
      record.args = JSON.parse(record.args)
    } catch {
      return null
    }
  }
  return record
}

/**
 * Routes one "message" payload to the given handlers:
 *   toast(type, text)
 *   page(method, args, data, optional) — optional: a missing method is no fault
 *   progress(value, title)
 *   queue(obj, args) (optional) — true when a queue took a run's event
 *   failure(text, detail) (optional) — told of every "error" event: its
 *     reason and the tool's own line behind it
 * Returns the parsed record, or null when the payload was dropped.
 */
export function routeMessage(text, handlers) {
  const record = parseEventPayload(text)
  if (!record) return null
  const { obj, args, data } = record
  if (TOAST_KINDS.includes(obj)) {
    handlers.toast(obj, args)
    if (obj === 'error') {
      handlers.failure?.(args, data)
      handlers.page(PAGE_ERROR_METHOD, args, data, true)
    }
  }
  const taken = QUEUE_EVENTS.includes(obj) && Boolean(handlers.queue?.(obj, args))
  if (PAGE_EVENTS.includes(obj) && !taken) handlers.page(obj, args, data, OPTIONAL_PAGE_EVENTS.includes(obj))
  if (obj === 'WebProcess') handlers.progress(args, data)
  return record
}

/** The "drop_files" argument for a file-drop payload (JSON list of paths), or null. */
export function dropFilesArg(payload) {
  let paths = payload
  if (typeof payload === 'string') {
    try {
      paths = JSON.parse(payload)
    } catch {
      return null
    }
  }
  if (!Array.isArray(paths) || paths.length === 0) return null
  return JSON.stringify(paths.map(String))
}

/**
 * Calls a page's method by name with (args, data). Returns 'called',
 * 'missing' or 'failed' so the caller decides what to log.
 */
export function callPageMethod(page, method, args, data) {
  const fn = page ? page[method] : undefined
  if (typeof fn !== 'function') return { result: 'missing' }
  try {
    fn(args, data)
    return { result: 'called' }
  } catch (error) {
    return { result: 'failed', error }
  }
}
