// Showing one chosen video with the properties its facts give.
import { command, replyResult } from './command.js'
import { emptyVideoData, factsOf, videoDataOf } from './videoData.js'

/**
 * Asks the native side for a file's facts; resolves with its picture's
 * properties (null without a picture), the facts themselves and the stamp
 * they were read under ({data, facts, stamp}), or null without facts.
 */
export async function askVideoData(filepath) {
  const reply = await command('describe_media', [filepath])
  const facts = factsOf(replyResult(reply), filepath)
  if (!facts) return null
  return { data: videoDataOf(facts), facts, stamp: typeof facts.stamp === 'string' ? facts.stamp : '' }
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
 * with the facts they come from (`facts`, which plan a change's streams) and
 * the stamp of the file they were read from (`stamp`): a job planned from
 * them is refused once the file has changed.
 */
export function showVideo(record, set, shown) {
  // A record from the intake carries its facts; an older one is asked about.
  const sent = Array.isArray(record.facts?.streams) ? record.facts : null
  if (sent) {
    const stamp = typeof sent.stamp === 'string' ? sent.stamp : ''
    set({ ...record, data: { ...emptyVideoData(), ...videoDataOf(sent) }, facts: sent, stamp })
    return
  }
  set({ ...record, data: emptyVideoData(), facts: null, stamp: '' })
  // Filled through the stored (reactive) copy so late answers land in the view.
  const stored = shown()
  askVideoData(record.filepath)
    .then((read) => {
      if (!read || shown() !== stored) return
      if (read.data) Object.assign(stored.data, read.data)
      stored.facts = read.facts
      stored.stamp = read.stamp
    })
    .catch(() => {})
}
