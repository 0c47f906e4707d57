// @vitest-environment node
// Every source kind converted to every target by the real ffmpeg with the
// arguments the conversion page builds; each result must decode without an
// error, hold the streams the plan promises and last as long as its source.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { FORMATS } from '../jobs.js'
import { conversionPlan, transcodeArgs } from '../conversion.js'

let dir
const sourceFacts = {}

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8', maxBuffer: 64 << 20 })
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${result.stderr}`)
  return result
}

function probe(path) {
  const json = JSON.parse(run('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', path]).stdout)
  const of = (type) => json.streams.filter((s) => s.codec_type === type)
  return { format: json.format.format_name, duration: Number(json.format.duration), video: of('video'), audio: of('audio'), streams: json.streams }
}

// The facts the native side reports, from ffprobe's names (the same codec names).
function factsOf(path) {
  const streams = probe(path).streams.map((s) => ({
    index: s.index,
    kind: s.disposition?.attached_pic ? 'cover' : s.codec_type,
    codec: s.codec_name,
    language: s.tags?.language && s.tags.language !== 'und' ? s.tags.language : '',
    default: s.disposition?.default === 1,
    width: s.width,
    height: s.height,
    rotation: 0,
    sampleRate: Number(s.sample_rate),
    channels: s.channels,
  }))
  return {
    video: streams.find((s) => s.kind === 'video') ?? null,
    audio: streams.find((s) => s.kind === 'audio') ?? null,
    streams,
    chapters: [],
  }
}

const PICTURE = ['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=2']
const SOUND = (rate) => ['-f', 'lavfi', '-i', `sine=frequency=660:sample_rate=${rate}:duration=2`]
const SOURCES = {
  'h264-aac.mp4': [...PICTURE, ...SOUND(44100), '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac'],
  'mpeg4-mp3.avi': [...PICTURE, ...SOUND(48000), '-c:v', 'mpeg4', '-c:a', 'libmp3lame'],
  'vp9-opus.webm': [...PICTURE, ...SOUND(48000), '-c:v', 'libvpx-vp9', '-deadline', 'realtime', '-cpu-used', '8', '-c:a', 'libopus'],
  'hevc-aac.mkv': [...PICTURE, ...SOUND(44100), '-c:v', 'libx265', '-preset', 'ultrafast', '-x265-params', 'log-level=error', '-pix_fmt', 'yuv420p', '-c:a', 'aac'],
  'sound.m4a': [...SOUND(44100), '-c:a', 'aac'],
  // Two sound tracks with their languages and a subtitle (its file written first).
  'film.mkv': [...PICTURE, ...SOUND(44100), ...SOUND(48000), '-i', 'SUBTITLE', '-map', '0', '-map', '1', '-map', '2', '-map', '3',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-c:s', 'srt',
    '-metadata:s:a:0', 'language=chi', '-metadata:s:a:1', 'language=eng', '-metadata:s:s:0', 'language=chi'],
}
const TARGET_IDS = [...FORMATS.map((f) => f.id), 'avi']


beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'conversion-ffmpeg-'))
  const subtitle = join(dir, 'film.srt')
  writeFileSync(subtitle, '1\n00:00:00,000 --> 00:00:02,000\nHello\n')
  for (const [name, args] of Object.entries(SOURCES)) {
    const path = join(dir, name)
    // -shortest would end the sound at the subtitle's only packet.
    const shortest = args.includes('SUBTITLE') ? [] : ['-shortest']
    run('ffmpeg', ['-v', 'error', '-y', ...args.map((a) => (a === 'SUBTITLE' ? subtitle : a)), ...shortest, path])
    sourceFacts[name] = { facts: factsOf(path), duration: probe(path).duration }
  }
}, 120000)

afterAll(() => rmSync(dir, { recursive: true, force: true }))

describe.each(Object.keys(SOURCES))('%s', (name) => {
  it.each(TARGET_IDS.filter((format) => !name.endsWith(`.${format}`)))('to %s', (format) => {
    const source = join(dir, name)
    const { facts, duration } = sourceFacts[name]
    const plan = conversionPlan(facts, format)
    const args = transcodeArgs(source, format, facts)
    run('ffmpeg', ['-v', 'error', ...args.filter((a, i) => !(a === '-progress' || args[i - 1] === '-progress'))])
    const output = args.at(-1)

    const decoded = spawnSync('ffmpeg', ['-v', 'error', '-xerror', '-i', output, '-f', 'null', '-'], { encoding: 'utf8' })
    expect(decoded.status, decoded.stderr).toBe(0)
    expect(decoded.stderr).toBe('')

    const result = probe(output)
    const kept = plan.streams.filter((d) => d.action !== 'drop')
    expect(result.streams.map((s) => [s.codec_type, s.codec_name]), 'streams').toEqual(kept.map((d) => [d.kind, d.codec]))
    const languages = (list) => list.map((s) => s.language ?? (s.tags?.language === 'und' ? '' : s.tags?.language ?? ''))
    expect(languages(result.streams), 'languages').toEqual(languages(kept))
    if (plan.video === 'copy') expect(result.video[0].codec_name).toBe(facts.video.codec)
    if (plan.audio === 'copy') expect(result.audio[0].codec_name).toBe(facts.audio.codec)
    expect(Math.abs(result.duration - duration), 'length').toBeLessThan(0.15)
  }, 60000)
})
