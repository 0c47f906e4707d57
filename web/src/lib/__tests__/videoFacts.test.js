import { describe, expect, it } from 'vitest'
import { aspectTag, codecDisplayName, formatBitrate, formatFrameRate, formatSampleRate } from '../videoFacts.js'

describe('codecDisplayName', () => {
  it.each([
    ['h264', 'H.264'],
    ['hevc', 'H.265'],
    ['mpeg4', 'MPEG-4'],
    ['vp9', 'VP9'],
    ['vp8', 'VP8'],
    ['av1', 'AV1'],
    ['mpeg2video', 'MPEG-2'],
    ['mpeg1video', 'MPEG-1'],
    ['wmv3', 'WMV9'],
    ['vc1', 'VC-1'],
    ['prores', 'ProRes'],
    ['mjpeg', 'MJPEG'],
    ['flv1', 'Sorenson H.263'],
    ['theora', 'Theora'],
    ['H264', 'H.264'],
    [' hevc ', 'H.265'],
    ['cinepak', 'CINEPAK'],
    ['', ''],
    [undefined, ''],
    [null, ''],
  ])('%j -> "%s"', (codec, name) => {
    expect(codecDisplayName(codec)).toBe(name)
  })
})

describe('unit formatters', () => {
  it.each([
    [formatBitrate, 2503, '2503 kb/s'],
    [formatBitrate, 0, '0 kb/s'],
    [formatBitrate, '', ''],
    [formatBitrate, undefined, ''],
    [formatSampleRate, 48000, '48000 Hz'],
    [formatSampleRate, 44100, '44100 Hz'],
    [formatSampleRate, 0, '无音频'],
    [formatSampleRate, '', ''],
    [formatFrameRate, '25', '25 fps'],
    [formatFrameRate, '29.97', '29.97 fps'],
    [formatFrameRate, '', ''],
    [formatFrameRate, null, ''],
  ])('%o(%j) -> "%s"', (format, value, text) => {
    expect(format(value)).toBe(text)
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
