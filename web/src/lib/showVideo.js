// Showing one chosen video with the properties the probe reads from it.
import { command, replyResult } from './command.js'
import { emptyVideoData, parseProbeReport } from './probe.js'

/**
 * The first record of a take-in, from an "AddSelectFile" list and its data:
 * null for an empty or odd list, and for a later piece of the same take-in
 * (data "more"), whose files come after the one a single-video page shows.
 */
export function firstRecord(records, data = '') {
  if (data === 'more') return null
  if (!Array.isArray(records) || records.length === 0) return null
  const first = records[0]
  return first && typeof first === 'object' ? first : null
}

/**
 * Makes the record the shown video (through set) with an empty property
 * record, and fills it once "GetVideoInfo" answers, if it is still shown,
 * with the stamp of the file the properties were read from (`stamp`): a job
 * planned from them is refused once the file has changed.
 */
export function showVideo(record, set, shown) {
  set({ ...record, data: emptyVideoData(), stamp: '' })
  // Probe through the stored (reactive) copy so late answers land in the view.
  const stored = shown()
  command('GetVideoInfo', record.filepath)
    .then((reply) => {
      const props = parseProbeReport(replyResult(reply))
      if (!props || shown() !== stored) return
      Object.assign(stored.data, props)
      stored.stamp = typeof reply.data?.data === 'string' ? reply.data.data : ''
    })
    .catch(() => {})
}
