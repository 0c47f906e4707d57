// The properties the change page and the information panel work with of a
// video, taken from the stream facts the native side reads once per file
// ("describe_media", answered from what the intake read): the page reads no
// text of the tool.

export const DEFAULT_FPS = 20

/** Empty property record of a freshly received video. */
export function emptyVideoData() {
  return {
    width: '', height: '', bitrate: '', audioSampleRate: '', fps: '', isH264: false, codec: '', frameRate: '',
  }
}

/**
 * {width, height, bitrate, audioSampleRate, fps, isH264, codec, frameRate}
 * from a file's facts, or null when they hold no picture. The size is the
 * shown picture's: a phone clip stored 1920×1080 and turned reads 1080×1920. bitrate is the
 * whole file's kb/s ('' when unknown); audioSampleRate is 0 without sound;
 * fps is the whole frame rate the GIF form works with (20 when unknown),
 * frameRate the rate itself ('' when unknown).
 */
export function videoDataOf(facts) {
  const video = facts?.video
  if (!video || !(Number(video.width) > 0) || !(Number(video.height) > 0)) return null
  const rate = Number(video.frameRate) > 0 ? Number(video.frameRate) : 0
  const codec = String(video.codec ?? '').toLowerCase()
  // The tool turns a picture stored on its side before any change, so sizes
  // and places are those of the picture as it is shown.
  const [width, height] = shownSize(facts)
  return {
    width: Number(width),
    height: Number(height),
    bitrate: Number(facts.bitrate) > 0 ? Number(facts.bitrate) : '',
    audioSampleRate: Number(facts.audio?.sampleRate) || 0,
    fps: rate ? Math.trunc(rate) : DEFAULT_FPS,
    isH264: codec === 'h264',
    codec,
    frameRate: rate || '',
  }
}

// Whether the file's picture is shown a quarter turn from how it is stored.
function quarterTurned(facts) {
  const picture = Array.isArray(facts?.streams) ? facts.streams.find((s) => s?.kind === 'video') : null
  return Math.abs(Number(picture?.rotation) || 0) % 180 === 90
}

/** [width, height] of the picture as it is shown (stored ones swapped for a quarter turn). */
export function shownSize(facts) {
  const video = facts?.video
  if (!video) return [undefined, undefined]
  return quarterTurned(facts) ? [video.height, video.width] : [video.width, video.height]
}

/** The facts of one file in a "describe_media" answer, or null when it names none. */
export function factsOf(entries, filepath) {
  if (!Array.isArray(entries)) return null
  return entries.find((entry) => entry?.filepath === filepath)?.facts ?? null
}
