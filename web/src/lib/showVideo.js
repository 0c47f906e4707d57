// Showing one chosen video with the properties the probe reads from it.
import { command, replyResult } from './command.js'
import { emptyVideoData, parseProbeReport } from './probe.js'

/** The first record of an "AddSelectFile" list, or null for an empty or odd list. */
export function firstRecord(records) {
  if (!Array.isArray(records) || records.length === 0) return null
  const first = records[0]
  return first && typeof first === 'object' ? first : null
}

/**
 * Makes the record the shown video (through set) with an empty property
 * record, and fills it once "GetVideoInfo" answers, if it is still shown.
 */
export function showVideo(record, set, shown) {
  set({ ...record, data: emptyVideoData() })
  // Probe through the stored (reactive) copy so late answers land in the view.
  const stored = shown()
  command('GetVideoInfo', record.filepath)
    .then((reply) => {
      const props = parseProbeReport(replyResult(reply))
      if (props && shown() === stored) Object.assign(stored.data, props)
    })
    .catch(() => {})
}
