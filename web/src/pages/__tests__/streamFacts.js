// The stream facts the native side answers "describe_media" with, for the
// page tests' fake shells.

/** Facts of a video: 1281 by 720 H.264 at 25 pictures a second, 100 seconds, 900 kb/s, AAC at 44100 Hz. */
export function videoFacts({ width = 1281, height = 720, frameRate = 25, codec = 'h264', bitrate = 900 } = {}) {
  return {
    container: 'mov,mp4,m4a,3gp,3g2,mj2',
    duration: 100,
    video: { codec, profile: 'High', pixelFormat: 'yuv420p', width, height, frameRate },
    audio: { codec: 'aac', profile: 'LC', sampleRate: 44100, layout: 'stereo', channels: 2 },
    videoStreams: 1,
    audioStreams: 1,
    bitrate,
  }
}

/** The answer's obj for a "describe_media" request: each asked path with factsOf(path). */
export function describeAnswer(request, factsOf = () => videoFacts()) {
  return JSON.parse(request.args).map((filepath) => ({ filepath, facts: factsOf(filepath) }))
}
