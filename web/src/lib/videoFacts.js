// How the information panel words the facts of a video: the codec's
// common name, the numbers with their units, the picture's aspect, and the
// panel's rows made of the stream facts the native side read once per file.
import { SOUND_CODEC_NAMES, VIDEO_CODEC_NAMES, codecName } from './codecNames.js'
import { formatDuration, formatSize } from './format.js'
import { shownSize } from './videoData.js'
import { translate, translateCount } from '../i18n/translate.js'

/** The display name of a codec; a name not in the table is shown in capitals, none as ''. */
export function codecDisplayName(codec) {
  const name = String(codec ?? '').trim().toLowerCase()
  if (name === 'rawvideo') return translate('videoInfo.uncompressed')
  return codecName(VIDEO_CODEC_NAMES, name)
}

const isBlank = (value) => value === undefined || value === null || String(value).trim() === ''

/** A bitrate in kb/s, '' while unknown (0 or less is unknown too: the tool gave none). */
export function formatBitrate(kbps) {
  if (isBlank(kbps) || !(Number(kbps) > 0)) return ''
  return `${Math.round(Number(kbps))} kb/s`
}

/** Audio sample rate in kHz (44.1 kHz); 0 means the video has no sound, '' that it is unknown. */
export function formatSampleRate(hz) {
  if (isBlank(hz)) return ''
  const rate = Number(hz)
  if (rate === 0) return translate('videoInfo.noSound')
  if (!(rate > 0)) return ''
  return `${parseFloat((rate / 1000).toFixed(3))} kHz`
}

/** Frame rate to at most three decimals (25, 29.97, 23.976), '' while unknown. */
export function formatFrameRate(rate) {
  if (isBlank(rate) || !(Number(rate) > 0)) return ''
  return `${parseFloat(Number(rate).toFixed(3))} fps`
}

/** A picture size as "1280×720", '' while a side is unknown. */
export function formatPictureSize(width, height) {
  const w = Number(width)
  const h = Number(height)
  if (isBlank(width) || isBlank(height) || !(w > 0) || !(h > 0)) return ''
  return `${w}×${h}`
}

// Subtitle codecs as people know them.
const SUBTITLE_CODEC_NAMES = {
  subrip: 'SRT',
  srt: 'SRT',
  ass: 'ASS',
  ssa: 'SSA',
  webvtt: 'WebVTT',
}
// Those whose names are words, by their keys in the tables.
const SUBTITLE_CODEC_KEYS = {
  mov_text: 'videoInfo.movText',
  dvd_subtitle: 'videoInfo.dvdPictures',
  hdmv_pgs_subtitle: 'videoInfo.pgsPictures',
  dvb_subtitle: 'videoInfo.dvbPictures',
}

/** The display name of a sound codec: PCM of any sample kind is "PCM"; others in capitals. */
export function soundCodecName(codec) {
  const name = String(codec ?? '').trim().toLowerCase()
  if (name.startsWith('pcm_')) return 'PCM'
  return codecName(SOUND_CODEC_NAMES, name)
}

/** The display name of a subtitle codec, others in capitals. */
export function subtitleCodecName(codec) {
  const name = String(codec ?? '').trim().toLowerCase()
  if (!name) return ''
  if (SUBTITLE_CODEC_KEYS[name]) return translate(SUBTITLE_CODEC_KEYS[name])
  return SUBTITLE_CODEC_NAMES[name] ?? name.toUpperCase()
}

// The layouts people know by a word, with the number of channels each has.
const NAMED_LAYOUTS = { mono: { key: 'videoInfo.mono', channels: 1 }, stereo: { key: 'videoInfo.stereo', channels: 2 } }
const layoutWord = (layout) => (NAMED_LAYOUTS[layout] ? translate(NAMED_LAYOUTS[layout].key) : layout)

/** "单声道", "立体声" for the counts a named layout has, else "6 声道"; '' for no count. */
export function channelCountText(channels) {
  const count = Number(channels)
  if (!Number.isInteger(count) || count <= 0) return ''
  const named = Object.entries(NAMED_LAYOUTS).find(([, layout]) => layout.channels === count)
  return named ? layoutWord(named[0]) : translateCount('counts.channels', count)
}

/** "2 声道（立体声）", "6 声道（5.1(side)）", "2 声道" without a layout; '' when unknown. */
export function formatChannels(channels, layout) {
  const count = Number(channels)
  const named = String(layout ?? '').trim()
  const layoutName = layoutWord(named)
  if (!(count > 0)) return layoutName
  // "3 channels" says nothing the count does not.
  if (!layoutName || /^\d+ channels$/.test(named)) return translateCount('counts.channels', count)
  return translateCount('counts.channelsLaid', count, { layout: layoutName })
}

// Languages by their ISO 639-2 codes, as files mark their tracks: the
// codes named in the tables' "trackLanguage" (the bibliographic and the
// terminology code of one language share a name).
const SAME_LANGUAGE = { zho: 'chi', fra: 'fre', deu: 'ger' }
const NAMED_LANGUAGES = ['chi', 'eng', 'jpn', 'kor', 'fre', 'ger', 'spa', 'rus', 'ita', 'por', 'yue']

/** A track's language in the current language; a code not in the table as it stands, none as ''. */
export function languageName(code) {
  const text = String(code ?? '').trim()
  if (!text || text === 'und') return ''
  const lower = text.toLowerCase()
  const named = SAME_LANGUAGE[lower] ?? lower
  return NAMED_LANGUAGES.includes(named) ? translate(`trackLanguage.${named}`) : text
}

// One track's line: "1. AAC 2 声道（立体声） 中文 “国语” 默认".
function trackLine(number, parts, stream) {
  const words = [...parts, languageName(stream.language)]
  if (stream.title) words.push(translate('videoInfo.trackTitle', { title: stream.title }))
  if (stream.default) words.push(translate('videoInfo.default'))
  if (stream.forced) words.push(translate('videoInfo.forced'))
  return `${number}. ${words.filter(Boolean).join(' ')}`
}

const streamsOf = (facts, kind) => (Array.isArray(facts?.streams) ? facts.streams.filter((s) => s?.kind === kind) : [])

/**
 * The information panel's rows for a shown video: the record the native
 * side sent (format, duration, size) and, once they have come, its facts
 * (describe_media). Each row is {key, label, value} with, where it has
 * them, note (a profile), tag (the aspect), lines (one per track) and wide
 * (it takes the whole line) and span (the columns it takes of two). Before the facts, the picture's and sound's
 * rows are there with empty values; the track rows come with the facts.
 */
export function videoInfoRows(record, facts) {
  const video = facts?.video ?? null
  const audio = facts?.audio ?? null
  const known = Boolean(facts)
  const rows = [
    { key: 'format', label: translate('videoInfo.format'), value: String(record?.format ?? '').toUpperCase() },
    { key: 'codec', label: translate('videoInfo.codec'), value: codecDisplayName(video?.codec), note: video?.profile ?? '' },
    {
      key: 'resolution',
      label: translate('videoInfo.resolution'),
      value: formatPictureSize(...shownSize(facts)),
      tag: video ? aspectTag(...shownSize(facts)) : '',
    },
    { key: 'framerate', label: translate('videoInfo.frameRate'), value: formatFrameRate(video?.frameRate) },
    // The picture's own where the file says it, else the whole file's.
    { key: 'bitrate', label: translate('videoInfo.bitrate'), value: formatBitrate(Number(video?.bitrate) > 0 ? video.bitrate : facts?.bitrate) },
    { key: 'duration', label: translate('videoInfo.duration'), value: formatDuration(record?.duration ?? facts?.duration) },
    { key: 'size', label: translate('videoInfo.size'), value: formatSize(record?.size) },
  ]
  if (known && !audio) {
    rows.push({ key: 'audio-codec', label: translate('videoInfo.audioCodec'), value: translate('videoInfo.noSound') })
  } else {
    rows.push(
      { key: 'audio-codec', label: translate('videoInfo.audioCodec'), value: soundCodecName(audio?.codec), note: audio?.profile ?? '' },
      { key: 'channels', label: translate('videoInfo.channels'), value: formatChannels(audio?.channels, audio?.layout) },
      { key: 'samplerate', label: translate('videoInfo.sampleRate'), value: known ? formatSampleRate(audio.sampleRate) : '' },
      { key: 'audio-bitrate', label: translate('videoInfo.audioBitrate'), value: formatBitrate(audio?.bitrate) },
    )
  }
  if (!known) return spanned(rows)
  const chapters = Array.isArray(facts.chapters) ? facts.chapters.length : 0
  rows.push({ key: 'chapters', label: translate('videoInfo.chapters'), value: chapters > 0 ? translateCount('counts.chapterEntries', chapters) : translate('videoInfo.none') })
  const sounds = streamsOf(facts, 'audio')
  if (sounds.length > 0) {
    rows.push({
      key: 'audio-tracks',
      label: translate('videoInfo.soundTracks'),
      value: translateCount('counts.tracks', sounds.length),
      lines: sounds.map((s, k) => trackLine(k + 1, [soundCodecName(s.codec), formatChannels(s.channels, s.layout)], s)),
      wide: true,
    })
  }
  const subtitles = streamsOf(facts, 'subtitle')
  rows.push({
    key: 'subtitles',
    label: translate('videoInfo.subtitles'),
    value: subtitles.length > 0 ? translateCount('counts.tracks', subtitles.length) : translate('videoInfo.none'),
    lines: subtitles.map((s, k) => trackLine(k + 1, [subtitleCodecName(s.codec)], s)),
    wide: subtitles.length > 0,
  })
  return spanned(rows)
}

// Each row's span in the panel's two columns: a wide row takes a line of its
// own, so a row left alone before it takes the rest of its line.
function spanned(rows) {
  let column = 0
  for (const [k, row] of rows.entries()) {
    if (row.wide && column === 1) rows[k - 1].span = 2
    if (row.wide || column === 1) column = 0
    else column = 1
    row.span = row.wide ? 2 : 1
  }
  return rows
}

const ASPECT_TAGS = { 1.8: '16:9', 0.6: '9:16', 1.3: '4:3', 0.8: '3:4' }

/** The aspect tag for a picture size (width / height rounded to one decimal), or ''. */
export function aspectTag(width, height) {
  const w = Number(width)
  const h = Number(height)
  if (!(w > 0) || !(h > 0)) return ''
  const ratio = Math.round((w / h) * 10) / 10
  return ASPECT_TAGS[ratio] ?? ''
}
