// What each target format of the conversion page holds, and the tool's
// argument list that copies every stream the target can hold and re-encodes
// only the others. A file's facts are those the "describe_media" command
// gives: {video: {codec, width, height, ...} | null, audio: {codec,
// sampleRate, channels, ...} | null}.
import { splitExtension } from './jobs.js'

const H264 = { codec: 'libx264', args: ['-preset', 'veryfast', '-crf', '20', '-pix_fmt', 'yuv420p'], evenSize: true }
const MPEG4 = { codec: 'mpeg4', args: ['-q:v', '3'] }
const WMV2 = { codec: 'wmv2', args: ['-q:v', '3'], evenSize: true }
const AAC = { codec: 'aac', args: ['-b:a', '192k'] }
const MP3 = { codec: 'libmp3lame', args: ['-b:a', '192k'], mostChannels: 2, highestRate: 48000 }
const WMA2 = { codec: 'wmav2', args: ['-b:a', '192k'], mostChannels: 2 }

// FLV holds MP3 only at these rates.
const flvMp3 = (audio) => audio.codec !== 'mp3' || [44100, 22050, 11025].includes(audio.sampleRate)

/**
 * Per target: the codecs each kind of stream may keep by copy (`accepts` can
 * narrow it further), the encoder used for the others, and `video: null`
 * for sound-only targets. Lists hold the tool's codec names.
 */
export const TARGETS = {
  mp4: {
    video: { copy: ['h264', 'hevc', 'mpeg4', 'av1', 'vp9', 'mpeg2video', 'mpeg1video', 'mjpeg'], encoder: H264 },
    audio: { copy: ['aac', 'mp3', 'ac3', 'eac3', 'opus', 'mp2', 'alac'], encoder: AAC },
  },
  mov: {
    video: { copy: ['h264', 'hevc', 'mpeg4', 'mjpeg', 'prores', 'mpeg2video', 'mpeg1video'], encoder: H264 },
    audio: { copy: ['aac', 'mp3', 'ac3', 'eac3', 'alac', 'mp2', 'pcm_s16le', 'pcm_s24le'], encoder: AAC },
  },
  mkv: {
    video: {
      copy: ['h264', 'hevc', 'mpeg4', 'av1', 'vp8', 'vp9', 'mpeg2video', 'mpeg1video', 'mjpeg', 'prores', 'theora',
        'wmv1', 'wmv2', 'wmv3', 'vc1'],
      encoder: H264,
    },
    audio: {
      copy: ['aac', 'mp3', 'mp2', 'ac3', 'eac3', 'dts', 'opus', 'vorbis', 'flac', 'alac', 'pcm_s16le', 'pcm_s24le',
        'wmav1', 'wmav2'],
      encoder: AAC,
    },
  },
  flv: {
    video: { copy: ['h264'], encoder: H264 },
    audio: { copy: ['aac', 'mp3'], accepts: flvMp3, encoder: AAC },
  },
  ts: {
    video: { copy: ['h264', 'hevc', 'mpeg2video', 'mpeg1video'], encoder: H264 },
    audio: { copy: ['aac', 'mp3', 'mp2', 'ac3', 'eac3'], encoder: AAC },
  },
  wmv: {
    video: { copy: ['wmv1', 'wmv2', 'wmv3', 'vc1'], encoder: WMV2 },
    audio: { copy: ['wmav1', 'wmav2', 'wmapro'], encoder: WMA2 },
  },
  avi: {
    video: { copy: ['mpeg4', 'h264', 'mjpeg', 'msmpeg4v2', 'msmpeg4v3'], encoder: MPEG4 },
    audio: { copy: ['mp3', 'mp2', 'ac3', 'pcm_s16le'], encoder: MP3 },
  },
  m4a: {
    video: null,
    audio: { copy: ['aac', 'alac'], encoder: AAC },
  },
}

export const LOSSLESS_LABEL = '无损'
export const REENCODE_LABEL = '需重新编码'

function streamPlan(rule, stream) {
  if (!stream) return 'none'
  if (!rule) return 'drop'
  const fits = rule.copy.includes(stream.codec) && (rule.accepts?.(stream) ?? true)
  return fits ? 'copy' : 'encode'
}

const SOUND_ONLY = { mp3: 'MP3', m4a: 'M4A' }

/**
 * What converting a file with these facts to the format does with each
 * stream: 'copy', 'encode', 'drop' (a picture in a sound-only format) or
 * 'none' (the file has no such stream); `lossless` when nothing is encoded,
 * `refused` (a reason) when the result would hold nothing. MP3 always
 * encodes its sound. Null while the facts are unknown.
 */
export function conversionPlan(facts, format) {
  const target = format === 'mp3' ? { video: null, audio: { copy: [] } } : TARGETS[format]
  if (!target || !facts) return null
  const video = streamPlan(target.video, facts.video)
  const audio = streamPlan(target.audio, facts.audio)
  const plan = { video, audio, lossless: video !== 'encode' && audio !== 'encode' }
  if (SOUND_ONLY[format] && audio === 'none') plan.refused = `这个文件没有声音，无法转换为${SOUND_ONLY[format]}`
  else if (video === 'none' && audio === 'none') plan.refused = '这个文件没有画面也没有声音'
  return plan
}

/** "无损" or "需重新编码" for a row, the reason it cannot be converted, or '' while its facts are unknown. */
export function planLabel(facts, format) {
  const plan = conversionPlan(facts, format)
  if (!plan) return ''
  if (plan.refused) return plan.refused
  return plan.lossless ? LOSSLESS_LABEL : REENCODE_LABEL
}

function videoArgs(plan, target, video) {
  if (plan === 'none') return []
  if (plan === 'drop') return ['-vn']
  if (plan === 'copy') {
    // Apple's players want HEVC tagged this way in MP4 and MOV.
    const tag = video.codec === 'hevc' && target !== TARGETS.mkv && target !== TARGETS.ts ? ['-tag:v', 'hvc1'] : []
    return ['-c:v', 'copy', ...tag]
  }
  const encoder = target.video.encoder
  const odd = video.width % 2 === 1 || video.height % 2 === 1
  const pad = encoder.evenSize && odd ? ['-vf', 'pad=ceil(iw/2)*2:ceil(ih/2)*2'] : []
  return ['-c:v', encoder.codec, ...encoder.args, ...pad]
}

function audioArgs(plan, encoder, audio) {
  if (plan === 'none') return []
  if (plan === 'copy') return ['-c:a', 'copy']
  const channels = encoder.mostChannels && audio.channels > encoder.mostChannels ? ['-ac', String(encoder.mostChannels)] : []
  const rate = encoder.highestRate && audio.sampleRate > encoder.highestRate ? ['-ar', String(encoder.highestRate)] : []
  return ['-c:a', encoder.codec, ...encoder.args, ...channels, ...rate]
}

export function transcodeOutputPath(filepath, format) {
  return `${splitExtension(filepath)[0]}.${format}`
}

/**
 * The tool's arguments for converting one file: each stream copied where the
 * target holds it, re-encoded where it does not. Subtitles are left out: few
 * targets hold the source's kind. MP3 keeps its fixed encoding.
 */
export function transcodeArgs(filepath, format, facts) {
  const output = transcodeOutputPath(filepath, format)
  const head = ['-hide_banner', '-y', '-i', filepath]
  const tail = ['-progress', 'pipe:1', output]
  const plan = conversionPlan(facts, format)
  if (!plan || plan.refused) throw new Error(plan?.refused ?? '无法读取媒体信息')
  if (format === 'mp3') {
    const audio = facts.audio
    const channels = audio.channels > MP3.mostChannels ? ['-ac', String(MP3.mostChannels)] : []
    const rate = audio.sampleRate > MP3.highestRate ? ['-ar', String(MP3.highestRate)] : []
    return [...head, '-vn', '-acodec', 'libmp3lame', '-ab', '256k', ...channels, ...rate, ...tail]
  }
  const target = TARGETS[format]
  return [
    ...head,
    ...videoArgs(plan.video, target, facts.video),
    ...audioArgs(plan.audio, target.audio.encoder, facts.audio),
    '-sn', '-dn',
    ...tail,
  ]
}

/** True for a row whose facts were never asked for (or whose asking failed to reach the native side). */
export function needsFacts(row) {
  return !row.data.facts && !row.data.factsError
}

/**
 * Stores the "describe_media" answer on the rows it names: the facts, or why
 * the file cannot be read. Entries for rows no longer listed are ignored.
 */
export function applyFacts(rows, entries) {
  if (!Array.isArray(entries)) return
  for (const entry of entries) {
    const row = rows.find((r) => r.filepath === entry?.filepath)
    if (!row) continue
    if (entry.facts) {
      row.data.facts = entry.facts
    } else {
      row.data.factsError = String(entry.error || '无法读取媒体信息')
      row.data.factsDetail = String(entry.detail ?? '')
    }
  }
}

/** Why a row cannot be converted to its format, or '' when it can (or its facts are still coming). */
export function conversionRefusal(row) {
  if (row.data.factsError) return row.data.factsError
  return conversionPlan(row.data.facts, row.data.format)?.refused ?? ''
}
