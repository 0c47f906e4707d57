// How the change page writes a changed video: the container that holds the
// result, the encoder of a changed picture, the streams that are kept, and
// the encoder of the sound whose volume changes.
//
// Facts are those "describe_media" gives: {bitrate, video: {codec,
// pixelFormat, width, height, sampleAspect, bitrate} | null, audio: {codec,
// channels, bitrate} | null, audioStreams}; bitrates in kb/s, 0 when unknown.
import { TARGETS } from './conversion.js'
import { splitExtension } from './jobs.js'

// The conversion targets a source's extension names: what each holds.
const TARGET_OF_EXTENSION = {
  '.mp4': 'mp4', '.m4v': 'mp4', '.3gp': 'mp4', '.f4v': 'mp4',
  '.mov': 'mov',
  '.mkv': 'mkv',
  '.ts': 'ts', '.m2ts': 'ts', '.mts': 'ts', '.m2t': 'ts',
  '.flv': 'flv',
  '.avi': 'avi',
  '.wmv': 'wmv', '.asf': 'wmv',
}

// Where a result goes whose source's container cannot hold it: Matroska
// holds every picture, sound and subtitle codec the sources bring.
const FALLBACK_EXTENSION = '.mkv'

// MPEG program streams are not written again: a finished file is checked by
// decoding its last second, and a seek into one starts inside a sound frame.
const PROGRAM_STREAMS = ['.mpg', '.mpeg', '.vob']

function targetOf(filepath) {
  const ext = splitExtension(filepath)[1].toLowerCase()
  return TARGETS[TARGET_OF_EXTENSION[ext]] ?? null
}

const holdsVideo = (filepath, codec) => targetOf(filepath)?.video?.copy.includes(codec) ?? false
const holdsAudio = (filepath, codec) => targetOf(filepath)?.audio?.copy.includes(codec) ?? false

/**
 * The facts a change job plans with: the job's own (the command line's and a
 * page that has them), else those of the shown video's record, else what the
 * page's probe record tells (no sound codec, no stream bitrates). Null while
 * nothing is known.
 */
export function changeFacts(job, options = {}) {
  const given = job?.facts ?? options.video?.facts ?? options.video?.data?.facts
  if (given && typeof given === 'object') return given
  const data = options.video?.data
  if (!data || data.width === '' || data.width === undefined) return null
  return {
    bitrate: Number(data.bitrate) || 0,
    video: { codec: data.codec ?? '', width: Number(data.width), height: Number(data.height), sampleAspect: data.sampleAspect ?? '' },
    audio: Number(data.audioSampleRate) > 0 ? { codec: '', channels: 0, bitrate: 0 } : null,
    audioStreams: Number(data.audioSampleRate) > 0 ? 1 : 0,
  }
}

/** [num, den] of the picture's sample aspect; [1, 1] for square pixels or while unknown. */
export function sampleAspect(facts) {
  const match = /^(\d+):(\d+)$/.exec(String(facts?.video?.sampleAspect ?? ''))
  const [num, den] = match ? [Number(match[1]), Number(match[2])] : [1, 1]
  return num > 0 && den > 0 ? [num, den] : [1, 1]
}

/**
 * The picture's own bitrate in kb/s: the stream's where the container tells
 * it, else the file's less its sound; 0 when unknown.
 */
export function pictureBitrate(facts) {
  const own = Number(facts?.video?.bitrate) || 0
  if (own > 0) return own
  const overall = Number(facts?.bitrate) || 0
  if (!(overall > 0)) return 0
  const sound = (Number(facts?.audio?.bitrate) || 0) * (Number(facts?.audioStreams) || (facts?.audio ? 1 : 0))
  return sound > 0 && sound < overall ? overall - sound : overall
}

// ---------------------------------------------------------------- picture

const HIGH_DEPTH = /(p10|p12)(le|be)?$/

/**
 * How a changed picture is encoded: x265 for an HEVC source whose container
 * holds HEVC, else x264, at a constant quality; the result's extension is
 * the source's where its container holds that codec, else Matroska's.
 * gpuArgs, when given, replace the software encoder (the machine's NVENC).
 */
export function pictureEncoding(filepath, facts, gpuArgs = null) {
  const [, ext] = splitExtension(filepath)
  const video = facts?.video ?? {}
  const hevc = !gpuArgs && video.codec === 'hevc' && holdsVideo(filepath, 'hevc')
  const codec = hevc ? 'hevc' : 'h264'
  const extension = holdsVideo(filepath, codec) ? ext : FALLBACK_EXTENSION
  if (gpuArgs) return { codec, extension, encoder: [...gpuArgs, '-pix_fmt', 'yuv420p'], quality: [] }
  const deep = hevc && HIGH_DEPTH.test(String(video.pixelFormat ?? ''))
  const pixels = ['-pix_fmt', deep ? 'yuv420p10le' : 'yuv420p']
  // Apple's players want HEVC tagged this way in MP4 and MOV.
  const tag = hevc && ['mp4', 'mov'].includes(TARGET_OF_EXTENSION[ext.toLowerCase()]) ? ['-tag:v', 'hvc1'] : []
  const encoder = hevc
    ? ['-c:v', 'libx265', '-preset', 'medium', ...pixels, ...tag]
    : ['-c:v', 'libx264', '-preset', 'medium', ...pixels]
  return { codec, extension, encoder, quality: ['-crf', hevc ? '22' : '20'] }
}

/**
 * The rate control of the bitrate operation: an average of kbps held by a
 * buffer of one and a half seconds' worth, which keeps short and busy
 * pictures within a few percent of the target.
 */
export function rateControl(kbps) {
  const rate = Math.max(1, Math.round(Number(kbps) || 0))
  return ['-b:v', `${rate}k`, '-maxrate', `${rate}k`, '-bufsize', `${Math.round(rate * 1.5)}k`]
}

/** A filter that pads an odd picture to even sides (4:2:0 needs them), or null for an even one. */
export function evenSidesFilter(facts) {
  const { width, height } = facts?.video ?? {}
  return Number(width) % 2 === 1 || Number(height) % 2 === 1 ? 'pad=ceil(iw/2)*2:ceil(ih/2)*2' : null
}

const isMatroska = (path) => splitExtension(path)[1].toLowerCase() === '.mkv'

/**
 * Maps that take back the sound streams of a file that carry nothing (a TS's
 * announced but unfilled track): no copy or encoder can write one.
 */
export function withoutEmptySound(facts) {
  const streams = Array.isArray(facts?.streams) ? facts.streams : []
  return streams.filter((s) => s.kind === 'audio' && s.empty).flatMap((s) => ['-map', `-0:${s.index}`])
}

/**
 * Every sound track and subtitle beside the changed picture, copied, with the
 * file's tags and chapters (and a Matroska file's attached fonts); sound
 * tracks that carry nothing are left out. The picture is mapped by the caller.
 */
export function keptStreams(output, facts = null) {
  return [
    '-map', '0:a?', ...withoutEmptySound(facts), '-map', '0:s?', ...(isMatroska(output) ? ['-map', '0:t?'] : []),
    '-c:a', 'copy', '-c:s', 'copy', '-map_metadata', '0', '-map_chapters', '0',
  ]
}

// ---------------------------------------------------------------- sound

// Sound codecs re-encoded in their own codec: the encoder and its bitrate
// in kb/s for a number of channels (none for lossless ones), high enough
// for the sources met where their own bitrate is unknown (Matroska tells
// none); a source's higher bitrate is kept.
const SOUND_ENCODERS = {
  aac: { encoder: 'aac', kbps: (ch) => Math.min(512, 128 * Math.max(1, ch)) },
  mp3: { encoder: 'libmp3lame', kbps: () => 320 },
  ac3: { encoder: 'ac3', kbps: (ch) => (ch > 2 ? 640 : 448) },
  eac3: { encoder: 'eac3', kbps: (ch) => (ch > 2 ? 640 : 448) },
  opus: { encoder: 'libopus', kbps: (ch) => Math.min(512, 96 * Math.max(1, ch)) },
  vorbis: { encoder: 'libvorbis', kbps: (ch) => Math.min(500, 192 * Math.max(1, ch / 2)) },
  mp2: { encoder: 'mp2', kbps: (ch) => (ch === 1 ? 192 : 384) },
  wmav2: { encoder: 'wmav2', kbps: () => 192 },
  flac: { encoder: 'flac' },
  alac: { encoder: 'alac' },
}
const PCM = /^pcm_[a-z0-9]+$/

/**
 * How the sound of a volume change is encoded: in the source's own codec
 * where there is an encoder for it, at no lower a bitrate than the
 * source's, else in AAC; the result keeps the source's container unless it
 * cannot hold AAC or is an MPEG program stream.
 */
export function soundEncoding(filepath, facts) {
  const [, ext] = splitExtension(filepath)
  const audio = facts?.audio ?? {}
  const codec = String(audio.codec ?? '')
  const channels = Number(audio.channels) || 2
  const source = Number(audio.bitrate) || 0
  if (PCM.test(codec)) return { extension: ext, encoder: ['-c:a', codec] }
  const own = SOUND_ENCODERS[codec]
  const chosen = own ?? SOUND_ENCODERS.aac
  const kept = (own || holdsAudio(filepath, 'aac')) && !PROGRAM_STREAMS.includes(ext.toLowerCase())
  const extension = kept ? ext : FALLBACK_EXTENSION
  if (!chosen.kbps) return { extension, encoder: ['-c:a', chosen.encoder] }
  const kbps = Math.max(source, chosen.kbps(channels))
  return { extension, encoder: ['-c:a', chosen.encoder, '-b:a', `${kbps}k`] }
}
