// Routing of the native "message" event: toasts, page methods, the global
// progress dialog.
import { decodeMember, eventKind } from './wire.js'

/**
 * Parses an event payload {obj, args, data} and decodes args by what the
 * kind obj says it holds: a JSON text is parsed, any other text stays text
 * whatever characters it holds. Returns null for a payload that is not such
 * a record, a kind the native side does not send, or args that are not what
 * the kind says: such an event is dropped whole.
 */
export function parseEventPayload(text) {
  let record
  try {
    record = JSON.parse(text)
  } catch {
    return null
  }
  if (record === null || typeof record !== 'object') return null
  const kind = eventKind(record.obj)
  if (!kind) return null
  const args = decodeMember(kind.args, record.args)
  if (!args.ok) return null
  record.args = args.value
  return record
}

/**
 * Routes one "message" payload by the route its kind has in the wire's list:
 * notices as toasts, page kinds to the shown page, a tool run's events first
 * to the queues, which follow their jobs whichever page is shown, and what
 * no queue takes to the shown page, which takes them only when it follows
 * runs of its own (the change page). The handlers:
 *   toast(type, text)
 *   page(method, args, data, optional) — optional: a missing method is no fault
 *   progress(value, title)
 *   queue(obj, args) (optional) — true when a queue took a run's event
 * Returns the parsed record, or null when the payload was dropped.
 */
export function routeMessage(text, handlers) {
  const record = parseEventPayload(text)
  if (!record) return null
  const { obj, args, data } = record
  switch (eventKind(obj).route) {
    case 'notice':
      handlers.toast(obj, args)
      break
    case 'page':
      handlers.page(obj, args, data, false)
      break
    case 'run':
      if (!handlers.queue?.(obj, args)) handlers.page(obj, args, data, true)
      break
    case 'progress':
      handlers.progress(args, data)
      break
  }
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
