// How the information panel words the facts of a video: the codec's
// common name, the numbers with their units and the picture's aspect.

// The tool's codec names (as its stream lines write them) and the names
// people know them by.
const CODEC_NAMES = {
  h264: 'H.264',
  hevc: 'H.265',
  vvc: 'H.266',
  mpeg4: 'MPEG-4',
  mpeg2video: 'MPEG-2',
  mpeg1video: 'MPEG-1',
  h263: 'H.263',
  h263p: 'H.263+',
  flv1: 'Sorenson H.263',
  msmpeg4v2: 'MS-MPEG4 v2',
  msmpeg4v3: 'MS-MPEG4 v3',
  wmv1: 'WMV7',
  wmv2: 'WMV8',
  wmv3: 'WMV9',
  vc1: 'VC-1',
  vp8: 'VP8',
  vp9: 'VP9',
  av1: 'AV1',
  theora: 'Theora',
  prores: 'ProRes',
  dnxhd: 'DNxHD',
  mjpeg: 'MJPEG',
  dvvideo: 'DV',
  rv40: 'RealVideo 4',
  gif: 'GIF',
  png: 'PNG',
  rawvideo: '未压缩',
}

/** The display name of a codec; a name not in the table is shown in capitals, none as ''. */
export function codecDisplayName(codec) {
  const name = String(codec ?? '').trim().toLowerCase()
  if (!name) return ''
  return CODEC_NAMES[name] ?? name.toUpperCase()
}

const isBlank = (value) => value === undefined || value === null || String(value).trim() === ''

/** Overall bitrate in kb/s, '' while unknown. */
export function formatBitrate(kbps) {
  return isBlank(kbps) ? '' : `${kbps} kb/s`
}

/** Audio sample rate in Hz; 0 means the video has no sound, '' that it is unknown. */
export function formatSampleRate(hz) {
  if (isBlank(hz)) return ''
  return Number(hz) === 0 ? '无音频' : `${hz} Hz`
}

/** Frame rate as the tool wrote it (25, 29.97), '' while unknown. */
export function formatFrameRate(rate) {
  return isBlank(rate) ? '' : `${rate} fps`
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
