// The merge page's look before the start: the native "merge_check" answer
// turned into table cells, the start button's state, and the bookkeeping
// that keeps one check asked at a time with only the newest list's answer
// shown. An answer is {route, findings, output, files: [{filepath, facts,
// error, differences, convert, sound}]}; facts are those of "describe_media",
// findings what the check found by kind (web/src/wire.json "mergeFindings").
import { SOUND_CODEC_NAMES, VIDEO_CODEC_NAMES, codecName } from './codecNames.js'
import { formatDuration } from './format.js'
import { channelCountText } from './videoFacts.js'
import { translate, translateCount } from '../i18n/translate.js'
import WIRE from '../wire.json'

export const ROUTE_LOSSLESS = 'lossless'
export const ROUTE_CONVERT = 'convert'
export const ROUTE_IMPOSSIBLE = 'impossible'
const ROUTES = [ROUTE_LOSSLESS, ROUTE_CONVERT, ROUTE_IMPOSSIBLE]

// Shown where a file has no such value.
export const NONE = '—'

// The tool names demuxers by the family they read ("mov,mp4,m4a,..."):
// known families by their whole name, others by the first member.
const CONTAINERS_BY_NAME = {
  'mov,mp4,m4a,3gp,3g2,mj2': 'MP4/MOV',
  'matroska,webm': 'MKV/WebM',
}
const CONTAINERS = {
  mov: 'MP4/MOV',
  mp4: 'MP4',
  matroska: 'MKV',
  webm: 'WebM',
  mpegts: 'TS',
  flv: 'FLV',
  avi: 'AVI',
  asf: 'WMV/ASF',
  mpeg: 'MPEG-PS',
  ogg: 'Ogg',
  '3gp': '3GP',
  rm: 'RM',
}

const text = (value) => String(value ?? '').trim()

/** The tool's demuxer name as a reader knows it: "mov,mp4,…" gives "MP4/MOV". */
export function containerName(name) {
  const whole = text(name)
  if (!whole) return NONE
  if (CONTAINERS_BY_NAME[whole]) return CONTAINERS_BY_NAME[whole]
  const first = whole.split(',')[0]
  return CONTAINERS[first] ?? first.toUpperCase()
}

// "pcm_s16le" gives "PCM 16 位"; the sign and byte order matter to no reader.
function pcmName(codec) {
  const bits = /^pcm_[su](\d+)/.exec(codec) ?? /^pcm_f(\d+)/.exec(codec)
  return bits ? translate('mergeCheck.pcmBits', { bits: bits[1] }) : 'PCM'
}

/** A video codec's common name; an unknown one in capitals. */
export function videoCodecName(codec) {
  return codecName(VIDEO_CODEC_NAMES, codec) || NONE
}

/** A sound codec's common name; an unknown one in capitals. */
export function audioCodecName(codec) {
  const name = text(codec)
  if (name.startsWith('pcm_')) return pcmName(name)
  return codecName(SOUND_CODEC_NAMES, name) || NONE
}

const positive = (value) => Number.isFinite(Number(value)) && Number(value) > 0

/** "1280×720", or NONE without both sides. */
export function frameSizeText(width, height) {
  return positive(width) && positive(height) ? `${Number(width)}×${Number(height)}` : NONE
}

// A rate given as a number or as the tool's fraction "30000/1001".
function rateValue(rate) {
  if (typeof rate === 'string' && rate.includes('/')) {
    const [num, den] = rate.split('/').map(Number)
    return den > 0 ? num / den : NaN
  }
  return Number(rate)
}

/** "25 fps", "29.97 fps" (two decimals at most), or NONE. */
export function frameRateText(rate) {
  const value = rateValue(rate)
  if (!(value > 0)) return NONE
  return `${parseFloat(value.toFixed(2))} fps`
}

/** "44100 Hz", or NONE. */
export function sampleRateText(rate) {
  return positive(rate) ? `${Math.round(Number(rate))} Hz` : NONE
}

/** "单声道", "立体声", "6 声道" (as the facts name them), or NONE. */
export function channelsText(channels) {
  return channelCountText(channels) || NONE
}

/** "00:01:05", or NONE when the length is unknown. */
export function durationText(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(Number(seconds)) || Number(seconds) < 0) return NONE
  return formatDuration(seconds)
}

// The tool tells languages by their three letters (ISO 639-2); people
// know the common ones by two.
const LANGUAGES = {
  chi: 'zh', zho: 'zh', eng: 'en', jpn: 'ja', kor: 'ko', fre: 'fr', fra: 'fr', ger: 'de', deu: 'de',
  spa: 'es', rus: 'ru', ita: 'it', por: 'pt', ara: 'ar', tha: 'th', vie: 'vi', hin: 'hi', yue: 'yue',
}

/** A stream's language as a reader knows it: "chi" gives "zh"; none gives "". */
export function languageName(language) {
  const code = text(language).toLowerCase()
  if (!code || code === 'und') return ''
  return LANGUAGES[code] ?? code
}

// Facts without a stream list tell only whether there is sound.
function streamsOf(facts, kind) {
  if (Array.isArray(facts?.streams)) return facts.streams.filter((s) => s?.kind === kind)
  return kind === 'audio' && facts?.audio ? [{ kind }] : []
}

// "2 条音轨 (zh, en)": the count (of counts.soundTracks or
// counts.subtitles), and the languages when any is known.
function countedTracks(streams, noun) {
  if (!streams.length) return ''
  const languages = streams.map((s) => languageName(s.language) || '?')
  const known = languages.some((l) => l !== '?')
  return `${translateCount(`counts.${noun}`, streams.length)}${known ? ` (${languages.join(', ')})` : ''}`
}

/**
 * A file's sound tracks and subtitles in a few words: "2 条音轨 (zh, en)、2
 * 条字幕" (subtitle languages in the tooltip), "无音轨" for none.
 */
export function trackListText(facts) {
  const sound = streamsOf(facts, 'audio')
  const subtitles = streamsOf(facts, 'subtitle')
  const soundText = countedTracks(sound, 'soundTracks') || translate('mergeCheck.noSoundTracks')
  const and = translate('conversion.listSeparator')
  const text = subtitles.length ? `${soundText}${and}${translateCount('counts.subtitles', subtitles.length)}` : soundText
  const title = subtitles.length ? `${soundText}${and}${countedTracks(subtitles, 'subtitles')}` : soundText
  return { text, title }
}

// A codec with its profile for the cell's tooltip: "H.264 High".
function withProfile(name, profile) {
  return name !== NONE && text(profile) ? `${name} ${text(profile)}` : name
}

/**
 * The columns of the check table, in order: the difference key the native
 * side marks (duration is never a difference), the header, the width in
 * pixels, and the cell's text and tooltip from a file's facts.
 */
export const CHECK_COLUMNS = [
  { key: 'container', label: '容器', width: 78, cell: (f) => ({ text: containerName(f.container), title: text(f.container) }) },
  {
    key: 'videoCodec',
    label: '视频编码',
    width: 74,
    cell: (f) =>
      f.video
        ? { text: videoCodecName(f.video.codec), title: withProfile(videoCodecName(f.video.codec), f.video.profile) }
        : { text: translate('mergeCheck.noPicture') },
  },
  { key: 'size', label: '尺寸', width: 86, cell: (f) => ({ text: frameSizeText(f.video?.width, f.video?.height) }) },
  { key: 'frameRate', label: '帧率', width: 64, cell: (f) => ({ text: frameRateText(f.video?.frameRate) }) },
  { key: 'pixelFormat', label: '像素格式', width: 68, cell: (f) => ({ text: text(f.video?.pixelFormat) || NONE }) },
  {
    key: 'audioCodec',
    label: '音频编码',
    width: 74,
    cell: (f) =>
      f.audio
        ? { text: audioCodecName(f.audio.codec), title: withProfile(audioCodecName(f.audio.codec), f.audio.profile) }
        : { text: translate('mergeCheck.noSound') },
  },
  { key: 'sampleRate', label: '采样率', width: 78, cell: (f) => ({ text: sampleRateText(f.audio?.sampleRate) }) },
  { key: 'channels', label: '声道', width: 64, cell: (f) => ({ text: channelsText(f.audio?.channels) }) },
  { key: 'duration', label: '时长', width: 66, cell: (f) => ({ text: durationText(f.duration) }) },
  // Marked when the file's tracks are not the first's: some may be lost or matched by language.
  { key: 'tracks', label: '音轨/字幕', width: 118, wrap: true, cell: (f) => trackListText(f) },
]

/** Width of the file-name column; the table's columns together stay inside the page. */
export const NAME_COLUMN_WIDTH = 150

const fileName = (filepath) => text(filepath).split('/').pop()

/**
 * One table row of a checked file: {filepath, name, convert, error, cells}.
 * A cell is {key, text, title, differs}; differs marks what the native side
 * found unlike the first file. An unreadable file has an error and no cells.
 */
export function checkRow(file) {
  const filepath = text(file?.filepath)
  const row = { filepath, name: fileName(filepath), convert: file?.convert === true, error: '', cells: [] }
  const facts = file?.facts
  if (!facts || typeof facts !== 'object') {
    row.error = text(file?.error) || translate('conversion.unreadable')
    return row
  }
  const differences = new Set(Array.isArray(file.differences) ? file.differences : [])
  row.cells = CHECK_COLUMNS.map((column) => {
    const { text: shown, title = '' } = column.cell(facts)
    return {
      key: column.key, text: shown, title: title || shown, differs: differences.has(column.key), wrap: column.wrap === true,
    }
  })
  return row
}

/** Folder part of a path: "/a/b.mp4" gives "/a", "/b.mp4" gives "/", "b.mp4" gives "". */
export function folderOf(path) {
  const value = text(path)
  const at = value.lastIndexOf('/')
  if (at < 0) return ''
  return at === 0 ? '/' : value.slice(0, at)
}

// The part of the plan line a finding's kind belongs to: "problem",
// "convert", "sound", "encode", "silence" or "loss" (web/src/wire.json); '' for a kind unknown.
const partOf = (finding) => WIRE.mergeFindings[finding?.kind]?.part ?? ''

// "（chi）" after a track, or nothing when its language is not known.
const languageNote = (language) => (text(language) ? translate('mergeFindings.language', { language: text(language) }) : '')

const fieldsText = (fields) =>
  (Array.isArray(fields) ? fields : []).map((key) => translate(`mergeFindings.fields.${key}`))
    .join(translate('mergeFindings.fieldSeparator'))

const streamOf = (finding) => (finding.stream === 'subtitle' ? 'subtitle' : 'audio')

/** One finding of the check in the current language, as the plan line tells it. */
export function findingText(finding) {
  const file = text(finding?.file)
  const language = languageNote(finding?.language)
  const track = () => translate(`mergeFindings.track.${streamOf(finding)}`, { track: finding.track, language })
  switch (finding?.kind) {
    case 'unreadable':
      return translate('mergeFindings.unreadable', { file, reason: text(finding.reason) })
    case 'convert':
      return translate('mergeFindings.convert', { file, fields: fieldsText(finding.fields) })
    case 'soundConverted':
      return finding.fields?.length
        ? translate('mergeFindings.soundConverted', { file, fields: fieldsText(finding.fields) })
        : translate('mergeFindings.soundNotHeld', { file })
    case 'imageSubtitle':
    case 'soundFileSubtitles':
      return translate(`mergeFindings.${finding.kind}`, { track: track() })
    case 'missingTrack':
      return translate(`mergeFindings.missingTrack.${streamOf(finding)}`, { file, track: finding.track, language })
    case 'chaptersDropped':
      return translate('mergeFindings.chaptersDropped', { extension: text(finding.extension) })
    default:
      return translate(`mergeFindings.${finding?.kind}`, { file })
  }
}

const listOf = (findings) => findings.map(findingText).join(translate('mergeFindings.separator'))

/**
 * The plan line of a check answer (as readCheckAnswer gives it) in the
 * current language: why the files cannot be joined, or how they will be
 * (the files to convert first, the sound converted), then what the result
 * will not hold.
 */
export function checkSummary(view) {
  const findings = view?.findings ?? []
  const inPart = (part) => findings.filter((finding) => partOf(finding) === part)
  if (view?.route === ROUTE_IMPOSSIBLE) {
    const unreadable = findings.filter((finding) => finding.kind === 'unreadable')
    const problems = unreadable.length
      ? translate('mergeFindings.cannotRead', { files: listOf(unreadable) })
      : listOf(inPart('problem'))
    return translate('mergeFindings.cannotMerge', { problems })
  }
  const conversions = inPart('convert')
  const sound = inPart('sound')
  let summary
  if (view?.route === ROUTE_CONVERT) {
    summary = translateCount('counts.filesToConvert', conversions.length, { files: listOf(conversions) })
  } else if (inPart('encode').length) {
    // The join cannot copy the sound across the joints: it encodes it once.
    summary = translate('mergeFindings.soundEncoded')
  } else {
    summary = translate(sound.length ? 'mergeFindings.mergeable' : 'mergeFindings.lossless')
  }
  if (sound.length) {
    const key = view.route === ROUTE_CONVERT ? 'mergeFindings.soundAfterConvert' : 'mergeFindings.soundAfterLossless'
    summary += translate(key, { files: listOf(sound) })
  }
  const silences = inPart('silence')
  if (silences.length) summary += translate('mergeFindings.silences', { files: listOf(silences) })
  const losses = inPart('loss')
  if (losses.length) summary += translate('mergeFindings.losses', { losses: listOf(losses) })
  return summary
}

// The findings as they came, each an object with a kind.
const findingsOf = (answer) =>
  (Array.isArray(answer.findings) ? answer.findings : []).filter((finding) => typeof finding?.kind === 'string')

/**
 * The answer as the page shows it: {route, findings, output, folder, rows,
 * losses} (losses: the findings of what the result will not hold; the plan
 * line is checkSummary's), or null when it is not a check answer (then the
 * check counts as failed).
 */
export function readCheckAnswer(answer) {
  if (!answer || typeof answer !== 'object' || !ROUTES.includes(answer.route)) return null
  const output = text(answer.output)
  const findings = findingsOf(answer)
  return {
    route: answer.route,
    findings,
    output,
    folder: folderOf(output),
    rows: (Array.isArray(answer.files) ? answer.files : []).map(checkRow),
    losses: findings.filter((finding) => partOf(finding) === 'loss'),
  }
}

/** The "merge_check" request for the rows in list order, or null for an empty list. */
export function checkRequest(rows, dir) {
  if (!Array.isArray(rows) || rows.length === 0) return null
  return { files: rows.map((row) => row.filepath), dir: String(dir ?? '') }
}

const keyOf = (request) => (request ? JSON.stringify(request) : '')

/**
 * What the checks know: the newest request wanted, the one being asked (at
 * most one at a time) and the last answer with the request it answered.
 */
export function createCheckState() {
  return { wanted: null, asking: null, answered: null, view: null, error: '' }
}

/**
 * The list or folder changed: remembers the request and returns it when it
 * is to be sent now, or null (nothing to check, already answered, or a check
 * is under way; its answer will ask again). With `again` an answered list is
 * asked anew (the files or the date in the output's name may have changed
 * since); its last answer stays in use meanwhile.
 */
export function wantCheck(state, request, { again = false } = {}) {
  state.wanted = request
  if (!request) {
    Object.assign(state, { answered: null, view: null, error: '' })
    return null
  }
  if (state.asking || (!again && keyOf(request) === state.answered)) return null
  state.asking = keyOf(request)
  return request
}

/**
 * The outcome of a "merge_check" reply for takeCheckAnswer: {answer} with
 * the reply's result, or {error} with the reply's own message when it has
 * one ("success" is what an unanswered command says).
 */
export function checkOutcome(reply, result) {
  if (result !== undefined) return { answer: result }
  const message = text(reply?.message)
  return { error: reply?.code !== 200 && message && message !== 'success' ? message : translate('mergeCheck.noAnswer') }
}

/**
 * The answer (or failure) of the check asked with `request` came. It is
 * kept only when it answers the newest request; a stale one is dropped and
 * the newest request is returned to be sent, else null.
 * `outcome` is {answer} or {error: text}.
 */
export function takeCheckAnswer(state, request, outcome) {
  state.asking = null
  if (!state.wanted) return null
  if (keyOf(request) !== keyOf(state.wanted)) {
    // The list came back to what the last kept answer was for.
    if (keyOf(state.wanted) === state.answered) return null
    state.asking = keyOf(state.wanted)
    return state.wanted
  }
  const view = outcome?.error ? null : readCheckAnswer(outcome?.answer)
  state.answered = keyOf(request)
  state.view = view
  state.error = view ? '' : text(outcome?.error) || translate('mergeCheck.unreadableAnswer')
  return null
}

/**
 * What the table shows: the last answer kept, and whether it was for an
 * older list (a newer check is under way). Nothing for an empty list.
 */
export function shownCheck(state) {
  if (!state.wanted) return { view: null, stale: false }
  return { view: state.view, stale: state.answered !== keyOf(state.wanted) }
}

/** The answer of the newest request, or null while it is being asked or failed. */
export function currentCheck(state) {
  if (!state.wanted || state.answered !== keyOf(state.wanted)) return null
  return state.view
}

/**
 * The start button and the plan line: {text, disabled, convert, summary,
 * tone}. tone is '' | 'success' | 'warning' | 'danger'. A failed check
 * leaves the merge possible: the native merge checks its inputs again.
 */
export function mergePlan(state, { empty, busy }) {
  const idle = { text: translate('mergeCheck.start'), disabled: empty, convert: false, summary: '', tone: '' }
  if (empty || busy) return idle
  const wanted = keyOf(state.wanted)
  if (!wanted || state.answered !== wanted) return { ...idle, disabled: true, summary: translate('mergeCheck.checking') }
  const view = state.view
  if (!view) return { ...idle, summary: translate('mergeCheck.failed', { reason: state.error }), tone: 'warning' }
  const summary = checkSummary(view)
  if (view.route === ROUTE_IMPOSSIBLE) return { ...idle, disabled: true, summary, tone: 'danger' }
  if (view.route === ROUTE_CONVERT) {
    return { text: translate('mergeCheck.convertThenMerge'), disabled: false, convert: true, summary, tone: 'warning' }
  }
  // A merge that would lose a track may still run, but says so first.
  return { ...idle, summary, tone: view.losses?.length ? 'warning' : 'success' }
}

/** A folder field that does not name a folder by itself: empty, "./" or relative. */
export function isRelativeDir(dir) {
  return !text(dir).startsWith('/')
}

/**
 * Where the merged file goes when the field is relative: "保存到：" and the
 * real folder from the check, or '' when the field says it already.
 */
export function saveHint(dir, view) {
  if (!view?.folder || !isRelativeDir(dir)) return ''
  return translate('mergeCheck.saveTo', { folder: view.folder })
}

/**
 * The folder "打开目录" opens: for a relative field the check's real folder,
 * or, once the list is emptied by a finished merge, the last result's.
 */
export function folderToOpen(dir, view, lastOutput = '') {
  if (!isRelativeDir(dir)) return text(dir)
  return view?.folder || folderOf(lastOutput) || text(dir)
}
