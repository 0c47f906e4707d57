import { describe, expect, it } from 'vitest'
import { DEFAULT_FPS, emptyVideoData, factsOf, videoDataOf } from '../videoData.js'

// Facts as "describe_media" gives them (media/stream_facts.cpp).
const facts = ({ video = {}, audio = { codec: 'aac', sampleRate: 48000, layout: 'stereo', channels: 2 }, bitrate = 2503 } = {}) => ({
  container: 'mov,mp4,m4a,3gp,3g2,mj2',
  duration: 100,
  video: video && { codec: 'h264', profile: 'High', pixelFormat: 'yuv420p', width: 1920, height: 1080, frameRate: 29.97, ...video },
  audio,
  videoStreams: video ? 1 : 0,
  audioStreams: audio ? 1 : 0,
  bitrate,
})

describe('videoDataOf', () => {
  it('reads size, bitrate, sample rate, frame rate and codec', () => {
    expect(videoDataOf(facts())).toEqual({
      width: 1920, height: 1080, bitrate: 2503, audioSampleRate: 48000, fps: 29, isH264: true,
      codec: 'h264', frameRate: 29.97,
    })
  })

  it.each([
    [-90, [1080, 1920]],
    [90, [1080, 1920]],
    [270, [1080, 1920]],
    [180, [1920, 1080]],
    [0, [1920, 1080]],
  ])('a picture turned %s degrees has the size it is shown at', (rotation, size) => {
    const turned = { ...facts(), streams: [{ index: 0, kind: 'video', rotation }, { index: 1, kind: 'audio' }] }
    const data = videoDataOf(turned)
    expect([data.width, data.height]).toEqual(size)
  })

  it.each([
    ['hevc', false],
    ['h264', true],
    ['vp9', false],
    ['mpeg4', false],
  ])('a picture in %s is H.264: %s', (codec, isH264) => {
    expect(videoDataOf(facts({ video: { codec } }))).toMatchObject({ codec, isH264 })
  })

  it.each([
    [25, 25, 25],
    [23.98, 23.98, 23],
    [0, '', DEFAULT_FPS],
  ])('frame rate %s is shown as %j and used as %i', (frameRate, shown, whole) => {
    expect(videoDataOf(facts({ video: { frameRate } }))).toMatchObject({ frameRate: shown, fps: whole })
  })

  it('a video without sound has sample rate 0; an unknown bitrate stays empty', () => {
    expect(videoDataOf(facts({ audio: null, bitrate: 0 }))).toMatchObject({ audioSampleRate: 0, bitrate: '' })
  })

  it.each([
    ['no facts', null],
    ['no picture', facts({ video: null })],
    ['a picture without a size', facts({ video: { width: 0, height: 0 } })],
  ])('gives nothing for %s', (_, given) => {
    expect(videoDataOf(given)).toBeNull()
  })

  it('starts empty', () => {
    expect(emptyVideoData()).toMatchObject({ width: '', height: '', bitrate: '', isH264: false })
  })
})

describe('factsOf', () => {
  it.each([
    ['the entry of the file', [{ filepath: '/v/b.mp4', facts: 2 }, { filepath: '/v/a.mp4', facts: 1 }], 1],
    ['nothing for a file that could not be read', [{ filepath: '/v/a.mp4', error: '文件已损坏' }], null],
    ['nothing for another file', [{ filepath: '/v/b.mp4', facts: 2 }], null],
    ['nothing for an answer that is no list', 'x', null],
  ])('takes %s', (_, entries, expected) => {
    expect(factsOf(entries, '/v/a.mp4')).toBe(expected)
  })
})
