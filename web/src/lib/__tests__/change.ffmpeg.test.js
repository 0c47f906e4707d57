// @vitest-environment node
// The change page's argument lists run by the real ffmpeg on a small clip made
// here; each result is probed for what the operation promises.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { changeArgs, changeOutputPath, initialArgs, prepareArgs, readWatermarkMemory } from '../change.js'

let dir
let clip
let logo

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'buffer', maxBuffer: 64 << 20 })
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')}: ${result.stderr}`)
  return result
}

function probe(path) {
  const json = JSON.parse(run('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', path]).stdout)
  const v = json.streams.find((s) => s.codec_type === 'video')
  return { format: json.format.format_name, duration: Number(json.format.duration), width: v?.width, height: v?.height }
}

// Raw RGB bytes of a w by h piece of the frame at one second.
function pixels(path, x, y, w, h) {
  return run('ffmpeg', [
    '-v', 'error', '-ss', '1', '-i', path, '-vf', `crop=${w}:${h}:${x}:${y}`,
    '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-',
  ]).stdout
}

const meanDifference = (a, b) => a.reduce((sum, value, i) => sum + Math.abs(value - b[i]), 0) / a.length

const video = { duration: 6, data: { width: '320', height: '240', bitrate: 400, fps: 10 } }
const memory = readWatermarkMemory(null, null)

// Runs one operation on the clip and returns the output path.
function apply(act, over, options = {}) {
  const args = prepareArgs(act, { ...initialArgs(act, video, memory), ...over })
  const job = { id: 't', filepath: clip, act, args, gpu: false }
  const list = changeArgs(job, { video, platform: 'Linux x86_64', ...options })
  run('ffmpeg', list)
  expect(list.at(-1)).toBe(changeOutputPath(act, clip, args))
  return list.at(-1)
}

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), 'change-ffmpeg-'))
  clip = join(dir, 'clip.mp4')
  logo = join(dir, 'logo.png')
  run('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=10:duration=6',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=6',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '10', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip,
  ])
  run('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=red:size=40x20', '-frames:v', '1', logo])
}, 60000)
afterAll(() => rmSync(dir, { recursive: true, force: true }))

describe('argument lists run by ffmpeg', () => {
  it('resize to an odd width gives the next even size', () => {
    const out = apply('change-size', { width: '161', height: '120' })
    expect(out).toBe(join(dir, 'clip_修改162x120.mp4'))
    expect(probe(out)).toMatchObject({ width: 162, height: 120 })
  })

  it.each([
    [90, 240, 320],
    [180, 320, 240],
    [270, 240, 320],
  ])('rotation by %s gives %s by %s', (rotate, width, height) => {
    expect(probe(apply('rotate', { rotate }))).toMatchObject({ width, height })
  })

  it('a horizontal flip mirrors the picture', () => {
    const out = apply('flip', { flip: 1 })
    const mirrored = pixels(out, 0, 100, 40, 40)
    const sourceRight = pixels(clip, 280, 100, 40, 40)
    const sourceLeft = pixels(clip, 0, 100, 40, 40)
    expect(meanDifference(mirrored, sourceLeft)).toBeGreaterThan(20)
    // The mirrored left edge holds the source's right edge, colour for colour.
    const flipped = Buffer.alloc(mirrored.length)
    for (let row = 0; row < 40; row++) {
      for (let col = 0; col < 40; col++) sourceRight.copy(flipped, (row * 40 + col) * 3, (row * 40 + 39 - col) * 3, (row * 40 + 40 - col) * 3)
    }
    expect(meanDifference(mirrored, flipped)).toBeLessThan(12)
  })

  it('volume 0 gives silence', () => {
    const out = apply('volume', { volume: 0 })
    const report = run('ffmpeg', ['-hide_banner', '-i', out, '-af', 'volumedetect', '-f', 'null', '-']).stderr.toString()
    const max = Number(/max_volume: (-?[\d.]+|-inf) dB/.exec(report)?.[1] ?? 'NaN')
    expect(Number.isNaN(max) ? -Infinity : max).toBeLessThan(-80)
  })

  it('a lower bitrate makes a smaller file', () => {
    const out = apply('frame-rate', { bitrate: 100 })
    const source = Number(JSON.parse(run('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', clip]).stdout).format.size)
    const smaller = Number(JSON.parse(run('ffprobe', ['-v', 'error', '-print_format', 'json', '-show_format', out]).stdout).format.size)
    expect(smaller).toBeLessThan(source)
  })

  it('a GIF is a GIF of the chosen width and length', () => {
    const out = apply('gif', { width: 160, sec: 5, fps: 10 })
    const gif = probe(out)
    expect(gif).toMatchObject({ format: 'gif', width: 160, height: 120 })
    expect(Math.abs(gif.duration - 5)).toBeLessThan(0.5)
  })

  it('a cut lasts its range within a second', () => {
    const out = apply('cut', { time: [2, 5] })
    expect(out).toBe(join(dir, 'clip_截取_2-5.mp4'))
    expect(Math.abs(probe(out).duration - 3)).toBeLessThan(1)
  })

  it('a text watermark holding \'":,;%\\ and Chinese runs and marks the picture where it was placed', () => {
    const textFile = join(dir, 'text.txt')
    writeFileSync(textFile, `'":,;%\\ %{pts} 中文`)
    const out = apply('watermark', { type: 'text', pos: 'left_top', x: 10, y: 10, opacity: 100,
      text: { text: 'unused', color: '#ff0000', size: 24 } }, { textFile })
    expect(probe(out)).toMatchObject({ width: 320, height: 240 })
    expect(meanDifference(pixels(out, 10, 10, 150, 24), pixels(clip, 10, 10, 150, 24))).toBeGreaterThan(10)
    // Far from the text the picture is as before.
    expect(meanDifference(pixels(out, 200, 180, 100, 40), pixels(clip, 200, 180, 100, 40))).toBeLessThan(6)
  })

  it('a picture watermark changes the pixels at its place only', () => {
    const out = apply('watermark', { type: 'img', pos: 'right_bottom', x: 50, y: 30, opacity: 100,
      img: { filepath: logo, width: 40, height: 20 } })
    // 320 - 40 - 50 = 230, 240 - 20 - 30 = 190: the red picture sits there.
    const placed = pixels(out, 234, 194, 32, 12)
    for (let i = 0; i < placed.length; i += 3) {
      expect(placed[i]).toBeGreaterThan(200)
      expect(placed[i + 1] + placed[i + 2]).toBeLessThan(90)
    }
    expect(meanDifference(pixels(out, 0, 0, 100, 100), pixels(clip, 0, 0, 100, 100))).toBeLessThan(6)
  })
})
