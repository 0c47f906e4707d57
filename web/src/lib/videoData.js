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
 * from a file's facts, or null when they hold no picture. bitrate is the
 * whole file's kb/s ('' when unknown); audioSampleRate is 0 without sound;
 * fps is the whole frame rate the GIF form works with (20 when unknown),
 * frameRate the rate itself ('' when unknown).
 */
export function videoDataOf(facts) {
  const video = facts?.video
  if (!video || !(Number(video.width) > 0) || !(Number(video.height) > 0)) return null
  const rate = Number(video.frameRate) > 0 ? Number(video.frameRate) : 0
  const codec = String(video.codec ?? '').toLowerCase()
  return {
    width: Number(video.width),
    height: Number(video.height),
    bitrate: Number(facts.bitrate) > 0 ? Number(facts.bitrate) : '',
    audioSampleRate: Number(facts.audio?.sampleRate) || 0,
    fps: rate ? Math.trunc(rate) : DEFAULT_FPS,
    isH264: codec === 'h264',
    codec,
    frameRate: rate || '',
  }
}

/** The facts of one file in a "describe_media" answer, or null when it names none. */
export function factsOf(entries, filepath) {
  if (!Array.isArray(entries)) return null
  return entries.find((entry) => entry?.filepath === filepath)?.facts ?? null
}
