// Files handed to the program from outside (the file manager's "open with",
// a later start of the program): they wait until the conversion page is
// shown and then join its list the way dropped files do.
import { dropFilesArg } from './events.js'

// The shell's event, its payload the JSON list of the files' paths.
export const OPEN_FILES_EVENT = 'open-files'
export const CONVERSION_ROUTE_NAME = 'VideoTranscode'
// Vue's injection key for the files that wait.
export const WAITING_FILES = Symbol('waiting files')

/**
 * The files waiting once payload has arrived: the "drop_files" argument (a
 * JSON list text) of those already waiting followed by the new ones, or
 * null while none wait.
 */
export function withOpened(waiting, payload) {
  const arg = dropFilesArg(payload)
  if (arg === null) return waiting ?? null
  if (!waiting) return arg
  return JSON.stringify([...JSON.parse(waiting), ...JSON.parse(arg)])
}

/** True when the shown page is the conversion page, ready to take files in. */
export function takesOpened(routeName, page) {
  return routeName === CONVERSION_ROUTE_NAME && typeof page?.AddSelectFile === 'function'
}
