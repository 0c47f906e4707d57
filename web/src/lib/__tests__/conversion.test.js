import { describe, expect, it } from 'vitest'
import { FORMATS } from '../jobs.js'
import { TARGETS, conversionPlan, planLabel, transcodeArgs, transcodeOutputPath } from '../conversion.js'

const video = (codec, more = {}) => ({ codec, width: 1280, height: 720, frameRate: 25, pixelFormat: 'yuv420p', ...more })
const audio = (codec, more = {}) => ({ codec, sampleRate: 48000, channels: 2, layout: 'stereo', ...more })
const h264aac = { video: video('h264'), audio: audio('aac') }
const mpeg4mp3 = { video: video('mpeg4'), audio: audio('mp3', { sampleRate: 44100 }) }

describe('conversion plan', () => {
  it.each([
    ['H.264/AAC to MKV is a copy', h264aac, 'mkv', 'copy', 'copy', '无损'],
    ['H.264/AAC to FLV is a copy', h264aac, 'flv', 'copy', 'copy', '无损'],
    ['H.265 into FLV is re-encoded, its AAC copied', { ...h264aac, video: video('hevc') }, 'flv', 'encode', 'copy', '需重新编码'],
    ['MPEG-4 Part 2 into FLV is re-encoded, MP3 at 44.1 kHz copied', mpeg4mp3, 'flv', 'encode', 'copy', '需重新编码'],
    ['FLV holds no MP3 at 48 kHz', { ...mpeg4mp3, audio: audio('mp3') }, 'flv', 'encode', 'encode', '需重新编码'],
    ['WMV gets WMV2/WMA2', h264aac, 'wmv', 'encode', 'encode', '需重新编码'],
    ['WMV2/WMA2 to MKV is a copy', { video: video('wmv2'), audio: audio('wmav2') }, 'mkv', 'copy', 'copy', '无损'],
    ['M4A drops the picture and copies AAC', h264aac, 'm4a', 'drop', 'copy', '无损'],
    ['M4A encodes MP3 sound', mpeg4mp3, 'm4a', 'drop', 'encode', '需重新编码'],
    ['MP3 always encodes', { video: null, audio: audio('mp3') }, 'mp3', 'none', 'encode', '需重新编码'],
    ['VP9/Opus into MP4 is a copy', { video: video('vp9'), audio: audio('opus') }, 'mp4', 'copy', 'copy', '无损'],
    ['VP9/Opus into MOV is re-encoded', { video: video('vp9'), audio: audio('opus') }, 'mov', 'encode', 'encode', '需重新编码'],
    ['sound alone into MP4', { video: null, audio: audio('aac') }, 'mp4', 'none', 'copy', '无损'],
    ['a silent video to TS', { video: video('h264'), audio: null }, 'ts', 'copy', 'none', '无损'],
  ])('%s', (_, facts, format, videoPlan, audioPlan, label) => {
    const plan = conversionPlan(facts, format)
    expect([plan.video, plan.audio]).toEqual([videoPlan, audioPlan])
    expect(planLabel(facts, format)).toBe(label)
  })

  it.each([
    ['m4a', '这个文件没有声音，无法转换为M4A'],
    ['mp3', '这个文件没有声音，无法转换为MP3'],
  ])('a silent video cannot become %s', (format, reason) => {
    const silent = { video: video('h264'), audio: null }
    expect(planLabel(silent, format)).toBe(reason)
    expect(() => transcodeArgs('/v/a.mp4', format, silent)).toThrow(reason)
  })

  it('knows nothing before the facts come', () => {
    expect(conversionPlan(null, 'mkv')).toBeNull()
    expect(planLabel(undefined, 'mp4')).toBe('')
  })

  it('has a rule for every format the page offers', () => {
    for (const { id } of FORMATS) expect(conversionPlan(h264aac, id), id).not.toBeNull()
    expect(Object.keys(TARGETS)).toContain('avi')
  })
})

describe('conversion arguments', () => {
  it.each([
    ['/v/x.mp4/film.mp4', 'mkv', '/v/x.mp4/film.mkv'],
    ['/v/film.mov', 'mp4', '/v/film.mp4'],
    ['/v/a.b.c.flv', 'mp3', '/v/a.b.c.mp3'],
  ])('%s to %s writes %s', (input, format, output) => {
    expect(transcodeOutputPath(input, format)).toBe(output)
  })

  it('copies both streams for a container change', () => {
    expect(transcodeArgs('/v/x.mp4/film.mp4', 'mkv', h264aac)).toEqual([
      '-hide_banner', '-y', '-i', '/v/x.mp4/film.mp4',
      '-c:v', 'copy', '-c:a', 'copy', '-sn', '-dn',
      '-progress', 'pipe:1', '/v/x.mp4/film.mkv',
    ])
  })

  it('copies what fits and encodes the rest', () => {
    expect(transcodeArgs('/v/a.avi', 'flv', mpeg4mp3)).toEqual([
      '-hide_banner', '-y', '-i', '/v/a.avi',
      '-c:v', 'libx264', '-preset', 'veryfast', '-crf', '20', '-pix_fmt', 'yuv420p',
      '-c:a', 'copy', '-sn', '-dn',
      '-progress', 'pipe:1', '/v/a.flv',
    ])
  })

  it.each([
    ['tags copied H.265 for Apple players in MP4', { video: video('hevc'), audio: null }, 'mp4', ['-c:v', 'copy', '-tag:v', 'hvc1']],
    ['pads an odd size to an even one for H.264', { video: video('vp9', { width: 321, height: 181 }), audio: null }, 'mov', ['-vf', 'pad=ceil(iw/2)*2:ceil(ih/2)*2']],
    ['mixes six channels down to two for WMA2', { video: null, audio: audio('aac', { channels: 6 }) }, 'wmv', ['-c:a', 'wmav2', '-b:a', '192k', '-ac', '2']],
    ['drops the picture for M4A', h264aac, 'm4a', ['-vn', '-c:a', 'copy']],
    ['keeps the fixed MP3 encoding', h264aac, 'mp3', ['-vn', '-acodec', 'libmp3lame', '-ab', '256k']],
    ['mixes down and resamples for MP3 where it must', { video: null, audio: audio('flac', { channels: 6, sampleRate: 96000 }) }, 'mp3', ['-ab', '256k', '-ac', '2', '-ar', '48000']],
  ])('%s', (_, facts, format, part) => {
    const args = transcodeArgs('/v/in.file', format, facts)
    const at = args.indexOf(part[0])
    expect(at, args.join(' ')).toBeGreaterThanOrEqual(0)
    expect(args.slice(at, at + part.length)).toEqual(part)
  })
})
