// Reading video properties out of the encoder tool's information text.

const SIZE = /(\d{2,4})x(\d{2,4})/
const BITRATE = /bitrate: (\d+) kb\/s/
const SAMPLE_RATE = /(\d+) Hz/
const FPS = /(\d+(?:\.\d+)?) fps/
const H264 = /Video:\s*h264/i
const CODEC = /Video:\s*([A-Za-z0-9_]+)/

export const DEFAULT_FPS = 20

/**
 * {width, height, bitrate, audioSampleRate, fps, isH264, codec, frameRate}
 * from the report, or null when it lacks a picture size or a bitrate (then
 * nothing is stored). width and height stay texts, as read; fps is the whole
 * frame rate the GIF form works with (20 when absent), frameRate the rate as
 * the tool wrote it ('' when absent); codec is the tool's name of the
 * picture's codec ('' when there is none).
 */
export function parseProbeReport(report) {
  if (typeof report !== 'string') return null
  const size = SIZE.exec(report)
  const bitrate = BITRATE.exec(report)
  if (!size || !bitrate) return null
  const sampleRate = SAMPLE_RATE.exec(report)
  const fps = FPS.exec(report)
  const codec = CODEC.exec(report)
  return {
    width: size[1],
    height: size[2],
    bitrate: parseInt(bitrate[1], 10),
    audioSampleRate: sampleRate ? parseInt(sampleRate[1], 10) : 0,
    fps: fps ? parseInt(fps[1], 10) : DEFAULT_FPS,
    isH264: H264.test(report),
    codec: codec ? codec[1].toLowerCase() : '',
    frameRate: fps ? fps[1] : '',
  }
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

/** Empty property record of a freshly received video. */
export function emptyVideoData() {
  return {
    width: '', height: '', bitrate: '', audioSampleRate: '', fps: '', isH264: false, codec: '', frameRate: '',
  }
}
