// The tool's codec names (as its stream lines write them) and the names
// people know them by: one table for every page that shows a codec.

export const VIDEO_CODEC_NAMES = {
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
}

// PCM of every sample kind is left to the callers, which word it differently.
export const SOUND_CODEC_NAMES = {
  aac: 'AAC',
  mp3: 'MP3',
  mp2: 'MP2',
  ac3: 'AC-3',
  eac3: 'E-AC-3',
  dts: 'DTS',
  truehd: 'TrueHD',
  opus: 'Opus',
  vorbis: 'Vorbis',
  flac: 'FLAC',
  alac: 'ALAC',
  wmav1: 'WMA v1',
  wmav2: 'WMA v2',
  wmapro: 'WMA Pro',
  amr_nb: 'AMR-NB',
  amr_wb: 'AMR-WB',
}

/** The codec's name in the table, else the tool's own name in capitals ('' for none). */
export function codecName(table, codec) {
  const name = String(codec ?? '').trim().toLowerCase()
  if (!name) return ''
  return table[name] ?? name.toUpperCase()
}
