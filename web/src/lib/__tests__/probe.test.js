import { describe, expect, it } from 'vitest'
import { aspectTag, parseProbeReport } from '../probe.js'

const report = ({ video = 'h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive)', size = '1920x1080', fps = '29.97 fps, ', audio = true, bitrate = 'bitrate: 2503 kb/s' } = {}) =>
  [
    "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/film.mp4':",
    `  Duration: 00:01:40.00, start: 0.000000, ${bitrate}`,
    `    Stream #0:0[0x1](und): Video: ${video}, ${size} [SAR 1:1 DAR 16:9], 2370 kb/s, ${fps}30 tbr, 15360 tbn (default)`,
    audio ? '    Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s (default)' : '',
  ].join('\n')

describe('parseProbeReport', () => {
  it('reads size, bitrate, sample rate, frame rate and codec', () => {
    expect(parseProbeReport(report())).toEqual({
      width: '1920', height: '1080', bitrate: 2503, audioSampleRate: 48000, fps: 29, isH264: true,
      codec: 'h264', frameRate: '29.97',
    })
  })

  it.each([
    ['mpeg4 (Simple Profile) (mp4v / 0x7634706D)', 'mpeg4'],
    ['hevc (Main)', 'hevc'],
    ['H264 (High)', 'h264'],
    ['mpeg2video (Main)', 'mpeg2video'],
    ['vp9 (Profile 0)', 'vp9'],
  ])('reads the codec of the stream %s as %s', (video, codec) => {
    expect(parseProbeReport(report({ video })).codec).toBe(codec)
  })

  it.each([
    ['25 fps, ', '25', 25],
    ['23.98 fps, ', '23.98', 23],
    ['', '', 20],
  ])('frame rate "%s" is shown as "%s" and used as %i', (fps, frameRate, whole) => {
    expect(parseProbeReport(report({ fps }))).toMatchObject({ frameRate, fps: whole })
  })

  it.each([
    ['hevc (Main)', false],
    ['H264 (High)', true],
    ['vp9 (Profile 0)', false],
  ])('stream %s is H.264: %s', (video, isH264) => {
    expect(parseProbeReport(report({ video })).isH264).toBe(isH264)
  })

  it('defaults a missing sample rate to 0 and a missing frame rate to 20', () => {
    const parsed = parseProbeReport(report({ audio: false, fps: '' }))
    expect(parsed.audioSampleRate).toBe(0)
    expect(parsed.fps).toBe(20)
    expect(parsed.frameRate).toBe('')
  })

  it.each([
    ['no picture size', { size: 'unknown' }],
    ['no bitrate', { bitrate: 'bitrate: N/A' }],
  ])('stores nothing when the report has %s', (_, parts) => {
    expect(parseProbeReport(report(parts))).toBeNull()
  })

  it('takes the first size in the text', () => {
    expect(parseProbeReport(report({ size: '640x360' }))).toMatchObject({ width: '640', height: '360' })
  })
})

describe('aspectTag', () => {
  it.each([
    [1920, 1080, '16:9'],
    [1280, 720, '16:9'],
    [1080, 1920, '9:16'],
    [1440, 1080, '4:3'],
    [640, 480, '4:3'],
    [1080, 1440, '3:4'],
    [1080, 1080, ''],
    [2560, 1080, ''],
    ['1920', '1080', '16:9'],
    ['', '', ''],
  ])('%s x %s -> "%s"', (w, h, tag) => {
    expect(aspectTag(w, h)).toBe(tag)
  })
})
