// Showing one chosen video with the properties its facts give.
import { command, replyResult } from './command.js'
import { emptyVideoData, factsOf, videoDataOf } from './videoData.js'

/**
 * Asks the native side for a file's facts; resolves with its properties and
 * the stamp the facts were read under ({data, stamp}), or null.
 */
export async function askVideoData(filepath) {
  const reply = await command('describe_media', [filepath])
  const facts = factsOf(replyResult(reply), filepath)
  const data = videoDataOf(facts)
  return data ? { data, stamp: typeof facts.stamp === 'string' ? facts.stamp : '' } : null
}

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
 * record, and fills it once the file's facts come, if it is still shown,
 * with the stamp of the file the properties were read from (`stamp`): a job
 * planned from them is refused once the file has changed.
 */
export function showVideo(record, set, shown) {
  set({ ...record, data: emptyVideoData(), stamp: '' })
  // Filled through the stored (reactive) copy so late answers land in the view.
  const stored = shown()
  askVideoData(record.filepath)
    .then((read) => {
      if (!read || shown() !== stored) return
      Object.assign(stored.data, read.data)
      stored.stamp = read.stamp
    })
    .catch(() => {})
}
