// The cut form's and the split page's pure logic: times to the millisecond,
// frame steps, key-frame jumps, what a mode will do and the requests of the
// "cut_video" and "split_video" commands.
import { conversionPlan } from './conversion.js'
import { splitExtension, splitOutputPattern } from './jobs.js'
import { translate, translateCount } from '../i18n/translate.js'

export const CUT_MODES = [
  {
    id: 'fast',
    get label() {
      return translate('split.modeFast')
    },
  },
  {
    id: 'exact',
    get label() {
      return translate('split.modeExact')
    },
  },
]

const pad = (n, width = 2) => String(n).padStart(width, '0')

/** Seconds as hh:mm:ss.mmm (hours not wrapped). */
export function formatCutTime(seconds) {
  const ms = Math.max(0, Math.round((Number(seconds) || 0) * 1000))
  const h = Math.floor(ms / 3600000)
  const m = Math.floor((ms % 3600000) / 60000)
  const s = Math.floor((ms % 60000) / 1000)
  return `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms % 1000, 3)}`
}

/** Reads [[hh:]mm:]ss[.fff] as seconds; null for anything else. */
export function parseCutTime(text) {
  const match = /^\s*(?:(?:(\d+):)?(\d{1,2}):)?(\d+(?:\.\d*)?)\s*$/.exec(String(text ?? ''))
  if (!match) return null
  const [, h, m, s] = match
  if (m !== undefined && Number(s) >= 60) return null
  return Number(h ?? 0) * 3600 + Number(m ?? 0) * 60 + Number(s)
}

/** A split interval typed as "90", "90s", "1:30" or "1:00:00", in seconds; null for anything else. */
export function splitIntervalSeconds(text) {
  return parseCutTime(String(text ?? '').trim().replace(/s$/i, ''))
}

// Times are kept to the microsecond: a sum of frame steps must not drift.
const micro = (seconds) => Math.round(seconds * 1e6) / 1e6

/**
 * The time of the picture nearest to `seconds`, within first..duration:
 * pictures come every `frame` seconds from the first one's time `first`.
 */
export function snapToFrame(seconds, frame, duration, first = 0) {
  const t = Number(seconds) || 0
  const snapped = frame > 0 ? first + Math.round((t - first) / frame) * frame : t
  return micro(Math.min(Math.max(first, snapped), Math.max(first, Number(duration) || 0)))
}

/** One picture earlier (direction -1) or later (+1), held within first..duration. */
export function stepFrame(seconds, frame, direction, duration, first = 0) {
  const here = snapToFrame(seconds, frame, duration, first)
  return snapToFrame(here + direction * frame, frame, duration, first)
}

// Key frames a hair away count as here: times are rounded on their way.
const NEAR = 0.0005

/** The key frame before `seconds` (strictly), or null. */
export function previousKeyFrame(keys, seconds) {
  let found = null
  for (const key of keys ?? []) if (key < seconds - NEAR) found = key
  return found
}

/** The key frame after `seconds` (strictly), or null. */
export function nextKeyFrame(keys, seconds) {
  for (const key of keys ?? []) if (key > seconds + NEAR) return key
  return null
}

/** The mode a file's form starts in: to the frame unless its codec would have to be re-encoded whole. */
export function defaultCutMode(source) {
  return source && source.exact === false ? 'fast' : 'exact'
}

/** A time as it goes into a file name: seconds with up to three decimals. */
const nameTime = (seconds) => String(Math.round((Number(seconds) || 0) * 1000) / 1000)

/**
 * The path a cut asks for; the native side takes a free name beside it. A
 * fast cut copies from the key frame at or before the asked start: given
 * that frame's time (realStart, from the native plan), the name says where
 * the result really starts, to the millisecond ("12.000").
 */
export function cutOutputPath(filepath, start, end, realStart = null) {
  const [stem, ext] = splitExtension(filepath)
  const from = realStart === null ? nameTime(start) : (Math.round(Number(realStart) * 1000) / 1000).toFixed(3)
  return `${stem}_截取_${from}-${nameTime(end)}${ext}`
}

/**
 * What the cut form keeps of a "cut_plan" answer: the plan's start with the
 * request it answered, so the start is used only for that very cut.
 */
export function plannedCut(filepath, [start, end], mode, plan) {
  if (!plan || !Number.isFinite(Number(plan.start))) return null
  return { filepath, time: [start, end], mode, start: Number(plan.start) }
}

/** Where a fast cut of these values really starts, from its plan; null for an exact cut or without a plan of it. */
export function plannedStart(planned, filepath, [start, end], mode) {
  if (mode !== 'fast' || !planned) return null
  const same = planned.filepath === filepath && planned.mode === mode && planned.time?.[0] === start && planned.time?.[1] === end
  return same ? planned.start : null
}

/** The "cut_video" request of the form's values; planned is what plannedCut kept of the plan of these values. */
export function cutRequest(filepath, [start, end], mode, planned = null) {
  const realStart = plannedStart(planned, filepath, [start, end], mode)
  return { filepath, start, end, mode, output: cutOutputPath(filepath, start, end, realStart) }
}

/** Why the form cannot start, or '' when it can. */
export function cutProblem([start, end], duration) {
  if (!(end > start)) return translate('cutPlan.endBeforeStart')
  if (start < 0 || end > (Number(duration) || 0) + NEAR) return translate('cutPlan.beyondEnd')
  return ''
}

const seconds3 = (s) => translate('cutPlan.seconds', { seconds: (Math.round(s * 1000) / 1000).toFixed(3) })

/**
 * What the chosen mode will do, from the native plan ({mode, start, length,
 * whole_encode, upright, pieces}) and the file's facts ({codec, exact}): lines for the form.
 */
export function planLines(plan, source) {
  if (!plan) return []
  // A turned picture saved where no turn can be stored is encoded upright.
  if (plan.upright) return [translate('cutPlan.upright', { length: seconds3(plan.length) })]
  if (plan.mode === 'fast') {
    return [translate('cutPlan.fast', { start: formatCutTime(plan.start), length: seconds3(plan.length) })]
  }
  if (source && source.exact === false) {
    return [translate('cutPlan.wholeCodec', { codec: source.codec, length: seconds3(plan.length) })]
  }
  const encoded = (plan.pieces ?? []).filter((p) => p.encode).reduce((sum, p) => sum + (p.end - p.start), 0)
  if (plan.whole_encode) return [translate('cutPlan.wholeRange', { length: seconds3(plan.length) })]
  // Ends on key frames leave nothing to re-encode: "0.000 s re-encoded" would read as a fault.
  if (seconds3(encoded) === seconds3(0)) return [translate('cutPlan.allCopied', { length: seconds3(plan.length) })]
  return [translate('cutPlan.ends', { length: seconds3(plan.length), encoded: seconds3(encoded) })]
}

/** The line a finished cut shows: what its proof found. */
export function proofLine(proof) {
  if (!proof) return ''
  const silent = proof.audio === null || proof.audio === undefined
  const sound = silent ? translate('cutPlan.proofSilent') : translate('cutPlan.proofSound', { length: seconds3(proof.audio) })
  return translate('cutPlan.proof', {
    start: formatCutTime(proof.start),
    difference: Number(proof.difference).toFixed(2),
    length: seconds3(proof.video),
    sound,
  })
}

/** The split page's hint for a mode. */
export function splitModeHint(mode) {
  return translate(mode === 'fast' ? 'split.hintFast' : 'split.hintExact')
}

/**
 * The command of a split job {id, filepath, sec, mode}: [name, args, extadata].
 * Both modes are the native split's: a fast one picks where a copy can break
 * from the file's key frames.
 */
export function splitCommand(job) {
  return [
    'split_video',
    job.id,
    {
      filepath: job.filepath,
      sec: String(job.sec),
      output: splitOutputPattern(job.filepath),
      mode: job.mode === 'fast' ? 'fast' : 'exact',
    },
  ]
}

// What a cut or a split keeps of a file with these facts (those of
// "describe_media"): its results are of the file's own format, so they keep
// what it holds as it is, the conversion's plan into that format. Null while
// the facts are unknown.
function keptOf(facts, filepath) {
  const format = splitExtension(String(filepath ?? ''))[1].slice(1).toLowerCase()
  const plan = conversionPlan(facts, format)
  if (!plan || plan.refused) return null
  const kept = (kind) => plan.streams.filter((d) => d.kind === kind && d.action !== 'drop').length
  const parts = []
  if (kept('audio') > 1) parts.push(translateCount('counts.soundTracks', kept('audio')))
  if (kept('subtitle') > 0) parts.push(translateCount('counts.subtitles', kept('subtitle')))
  if (kept('attachment') > 0) parts.push(translateCount('counts.attachments', kept('attachment')))
  return { parts, chapters: plan.chapters, cover: kept('cover') > 0 }
}

/**
 * What each piece of a split keeps, in a line: the streams, with the
 * chapters within each piece; a fast split's segments keep no chapters and
 * no cover. '' while the facts are unknown or say nothing worth telling
 * (one picture and one sound).
 */
export function splitPlanLabel(facts, filepath, mode) {
  const kept = keptOf(facts, filepath)
  if (!kept) return ''
  const fast = mode === 'fast'
  const parts = [...kept.parts]
  if (kept.chapters > 0 && !fast) parts.push(translate('cutPlan.piecesChapters'))
  const notes = []
  if (parts.length > 0) notes.push(translate('cutPlan.eachPieceKeeps', { kept: parts.join(translate('conversion.listSeparator')) }))
  if (kept.chapters > 0 && fast) notes.push(translateCount('counts.fastSplitChapters', kept.chapters))
  if (kept.cover) notes.push(translate('cutPlan.noCover'))
  return notes.join(translate('conversion.noteSeparator'))
}

/**
 * What a cut keeps, in a line for the form, from the facts that came with
 * the file's key frames: the streams and the chapters within the range.
 */
export function cutKeptLine(facts, filepath) {
  const kept = keptOf(facts, filepath)
  if (!kept) return ''
  const parts = [...kept.parts]
  if (kept.chapters > 0) parts.push(translate('cutPlan.rangeChapters'))
  const notes = parts.length > 0 ? [translate('cutPlan.keeps', { kept: parts.join(translate('conversion.listSeparator')) })] : []
  if (kept.cover) notes.push(translate('cutPlan.noCover'))
  return notes.join(translate('conversion.noteSeparator'))
}
