import { describe, expect, it } from 'vitest'
import { changeJob, convertJob, cutJob, handle, mergeJob, progressOf, splitJob } from '../jobs.js'

const PICTURE = { codec: 'h264', width: 640, height: 360, frameRate: 25, pixelFormat: 'yuv420p' }
const SOUND = { codec: 'aac', sampleRate: 48000, channels: 2 }
const H264_AAC = {
  container: 'mov,mp4,m4a,3gp,3g2,mj2',
  duration: 20,
  video: PICTURE,
  audio: SOUND,
  streams: [{ index: 0, kind: 'video', ...PICTURE }, { index: 1, kind: 'audio', language: 'eng', ...SOUND }],
  chapters: [],
  tags: {},
}
const SILENT = { ...H264_AAC, audio: null, streams: H264_AAC.streams.slice(0, 1) }

describe('convertJob', () => {
  it.each([
    ['mkv copies both streams', 'mkv', H264_AAC, ['-c:v:0', 'copy', '-map', '0:1', '-c:a:0', 'copy'], '/v/a.mkv', true],
    ['wmv re-encodes both', 'wmv', H264_AAC, ['-c:v:0', 'wmv2'], '/v/a.wmv', false],
    ['mp3 keeps its fixed encoding', 'mp3', H264_AAC, ['-map', '0:1', '-c:a:0', 'libmp3lame'], '/v/a.mp3', false],
  ])('%s', (_, format, facts, part, output, lossless) => {
    const job = convertJob({ id: 'J1', filepath: '/v/a.mp4', format, facts })
    expect(job.command[0]).toBe('run_ffmpeg')
    expect(job.command[1]).toBe('J1')
    const { args, expect: result } = job.command[2]
    expect(args.join(' ')).toContain(part.join(' '))
    expect(args.at(-1)).toBe(output)
    expect(job.lossless).toBe(lossless)
    // The check of the result is told what it must hold.
    expect(result.streams.map((s) => s.kind)).toEqual(format === 'mp3' ? ['audio'] : ['video', 'audio'])
  })

  it.each([
    ['a format the pages do not offer', 'webm', H264_AAC, '不支持的目标格式：webm'],
    ['sound from a silent video', 'mp3', SILENT, '这个文件没有声音，无法转换为MP3'],
    ['unknown facts', 'mkv', null, '无法读取媒体信息'],
  ])('refuses %s', (_, format, facts, error) => {
    expect(convertJob({ id: 'J1', filepath: '/v/a.mp4', format, facts })).toEqual({ error })
  })
})

describe('splitJob', () => {
  it('cuts to the interval by default and from key frames when fast', () => {
    expect(splitJob({ id: 'S', filepath: '/v/a.mkv', every: '15s' }).command).toEqual([
      'split_video', 'S', { filepath: '/v/a.mkv', sec: '15', output: '/v/a_分割_%3d.mkv', mode: 'exact' },
    ])
    expect(splitJob({ id: 'S', filepath: '/v/a.mkv', every: '1:30', mode: 'fast' }).command).toEqual([
      'split_video', 'S', { filepath: '/v/a.mkv', sec: '90', output: '/v/a_分割_%3d.mkv', mode: 'fast' },
    ])
  })

  it.each(['0', '-3', '1.5', 'x', ''])('refuses the interval "%s"', (every) => {
    expect(splitJob({ id: 'S', filepath: '/v/a.mkv', every })).toEqual({ error: '分割间隔须为大于 0 的整数秒' })
  })
})

describe('changeJob', () => {
  const base = { id: 'C', filepath: '/v/a.mp4', facts: H264_AAC }
  it.each([
    ['resize, odd sizes raised to even', { act: 'change-size', values: { width: 321, height: 181 } }, 'scale=322:182,setsar=1', '/v/a_修改322x182.mp4'],
    ['rotate', { act: 'rotate', values: { rotate: 90 } }, 'transpose=1', '/v/a_旋转90.mp4'],
    ['mirror', { act: 'flip', values: { flip: 1 } }, 'hflip', '/v/a_翻转_水平.mp4'],
    ['volume', { act: 'volume', values: { volume: 0.5 } }, 'volume=0.5', '/v/a_音量0.5.mp4'],
    ['bitrate', { act: 'frame-rate', values: { bitrate: 300 } }, '-b:v 300k -maxrate 300k -bufsize 450k', '/v/a_码率_300.mp4'],
    ['gif', { act: 'gif', values: { fps: 8, width: 160, sec: 3 } }, 'fps=8,scale=160:round(ow/dar):flags=lanczos,setsar=1', '/v/a.gif'],
    ['text watermark', { act: 'watermark', values: { type: 'text', text: { text: 'hi', color: '#ff0000' } }, textFile: '/t/w.txt' },
      'textfile=/t/w.txt', '/v/a_加文字水印.mp4'],
    ['picture watermark', { act: 'watermark', values: { type: 'img', pos: 'right_bottom', x: 10, y: 10, img: { filepath: '/v/l.png' } },
      image: { video: { width: 64, height: 32 } } }, 'overlay=566:318', '/v/a_加图片水印.mp4'],
  ])('%s', (_, request, part, output) => {
    const [name, id, args] = changeJob({ ...base, ...request }).command
    expect([name, id]).toEqual(['run_ffmpeg', 'C'])
    expect(args.join(' ')).toContain(part)
    expect(args.at(-1)).toBe(output)
  })

  it('sends a cut to the native cut with its mode, its times read as the form reads them', () => {
    expect(cutJob({ ...base, from: '3', to: '0:10.5', mode: 'fast' }).command).toEqual([
      'cut_video', 'C', { filepath: '/v/a.mp4', start: 3, end: 10.5, mode: 'fast', output: '/v/a_截取_3-10.5.mp4' },
    ])
    expect(cutJob({ ...base, from: '3', to: 'soon' })).toEqual({ error: '时间格式应为 [[时:]分:]秒[.毫秒]' })
    expect(cutJob({ ...base, from: '3', to: '2' })).toEqual({ error: '结束时间必须晚于开始时间' })
    // Without facts: the native cut checks the range against the file it reads.
    expect(cutJob({ id: 'C', filepath: '/v/a.mp4', from: '3', to: '99:00' }).command[2].end).toBe(5940)
  })

  it.each([
    ['the same size', { act: 'change-size', values: { width: 640, height: 360 } }, '新尺寸须为正整数，且不同于原尺寸'],
    ['no rotation', { act: 'rotate', values: { rotate: 0 } }, '旋转角度须为 90、180 或 270'],
    ['a cut past the end', { act: 'cut', values: { time: [3, 30] } }, '截取范围超出了视频长度'],
    ['a cut that ends before it starts', { act: 'cut', values: { time: [5, 3] } }, '结束时间必须晚于开始时间'],
    ['a text watermark without text', { act: 'watermark', values: { type: 'text', text: { text: '' } } },
      '请给出水印文字（颜色为 #rrggbb）或水印图片'],
  ])('refuses %s', (_, request, error) => {
    expect(changeJob({ ...base, ...request })).toEqual({ error })
  })
})

describe('runs planned from facts', () => {
  const stamp = '2048:1798000000123456789'
  const facts = { ...H264_AAC, stamp }
  it.each([
    ['a text watermark', () => changeJob({ id: 'C', filepath: '/v/a.mp4', facts, act: 'watermark',
      values: { type: 'text', text: { text: 'hi', color: '#ff0000' } }, textFile: '/t/w.txt' }), 'textfile=/t/w.txt'],
    ['a resize', () => changeJob({ id: 'C', filepath: '/v/a.mp4', facts, act: 'change-size',
      values: { width: 320, height: 180 } }), 'scale=320:180'],
    ['a conversion', () => convertJob({ id: 'C', filepath: '/v/a.mp4', format: 'mkv', facts }), '-map 0:0 -c:v:0 copy'],
  ])('%s carries the stamp its facts were read at', (_, job, part) => {
    const [name, id, run] = job().command
    expect([name, id]).toEqual(['run_ffmpeg', 'C'])
    expect(run.planned).toEqual([{ path: '/v/a.mp4', stamp }])
    expect(run.args.join(' ')).toContain(part)
  })

  it('a picture watermark carries the stamps of the video and of the picture', () => {
    const [, , run] = changeJob({ id: 'C', filepath: '/v/a.mp4', facts, act: 'watermark',
      values: { type: 'img', pos: 'right_bottom', x: 10, y: 10, img: { filepath: '/v/l.png' } },
      image: { video: { width: 64, height: 32 }, stamp: '99:5' } }).command
    expect(run.planned).toEqual([{ path: '/v/a.mp4', stamp }, { path: '/v/l.png', stamp: '99:5' }])
    expect(run.args.join(' ')).toContain('overlay=566:318')
  })
})

describe('mergeJob', () => {
  const check = (route, findings = []) => ({ route, findings, output: '/v/a_合并_20261216.mp4', files: [] })
  const toConvert = [{ kind: 'convert', file: 'b.mkv', fields: ['size'] }]
  it.each([
    ['lossless', check('lossless'), false, { convert: false }],
    ['convert, agreed', check('convert', toConvert), true, { convert: true }],
  ])('%s', (_, answer, convert, expected) => {
    const job = mergeJob({ files: ['/v/a.mp4', '/v/b.mkv'], dir: '/v', convert, check: answer })
    expect(job.command).toEqual(['merge-video', {
      file: [{ id: '0', filepath: '/v/a.mp4' }, { id: '1', filepath: '/v/b.mkv' }], dir: '/v', ...expected,
    }, ''])
    expect(job.taskId).toBe('MergeVideo')
    expect(job.output).toBe('/v/a_合并_20261216.mp4')
  })

  it.each([
    ['impossible', check('impossible', [{ kind: 'noPicture', file: 'b.wav' }]), false, { error: '无法合并：b.wav 没有画面' }],
    ['convert not agreed', check('convert', toConvert), false,
      { error: '需要先转换 1 个文件：b.mkv（分辨率不同）', needsConvert: true }],
    ['no answer', null, true, { error: '无法读取检查结果' }],
  ])('refuses %s', (_, answer, convert, expected) => {
    expect(mergeJob({ files: ['/v/a.mp4', '/v/b.mkv'], dir: '/v', convert, check: answer })).toEqual(expected)
  })
})

describe('progressOf', () => {
  it('tells the share and, once a rate is measured, the time left; a success names the output', () => {
    const at = (i) => `P:::${i},10,at=${i}.000,of=10.000,run=${(i / 2 + 0.2).toFixed(3)},speed=2`
    const seen = [1, 2, 3, 4].map((i) => progressOf({ text: at(i), now: 1000 + i * 500 }))
    expect(seen.map((s) => s.percent)).toEqual([10, 20, 30, 40])
    expect(seen[0].secondsLeft).toBe(null)
    expect(seen[3].secondsLeft).toBeGreaterThan(2.9)
    expect(seen[3].secondsLeft).toBeLessThan(3.5)
    expect(progressOf({ text: 'P:::successful,/v/a.mkv', now: 4000 })).toEqual({ id: 'P', done: true, output: '/v/a.mkv' })
    expect(progressOf({ text: 'no progress', now: 4000 })).toBe(null)
  })
})

describe('handle', () => {
  it('answers in JSON text, and a fault as an error', () => {
    expect(JSON.parse(handle('splitJob', '{"id":"S","filepath":"/v/a.mkv","every":"0"}'))).toEqual({ error: '分割间隔须为大于 0 的整数秒' })
    expect(JSON.parse(handle('nothing', '{}'))).toEqual({ error: 'unknown handler nothing' })
    expect(JSON.parse(handle('splitJob', 'not json')).error).toMatch(/JSON/)
  })
})

describe('handle in the language the request asks for', () => {
  const ask = (name, request) => JSON.parse(handle(name, JSON.stringify(request)))
  const film = {
    ...H264_AAC,
    streams: [...H264_AAC.streams, { index: 2, kind: 'audio', language: 'chi', ...SOUND }, { index: 3, kind: 'subtitle', codec: 'subrip' }],
  }

  it('tells plans and refusals in Chinese unless "lang" is "en", and Chinese again after it', () => {
    const job = { id: 'J', filepath: '/v/a.mp4', format: 'mkv', facts: film }
    expect(ask('convertJob', job).plan).toBe('2 条音轨、1 条字幕：无损')
    expect(ask('convertJob', { ...job, lang: 'en' }).plan).toBe('2 sound tracks, 1 subtitle: Lossless')
    expect(ask('convertJob', { ...job, facts: SILENT, format: 'mp3', lang: 'en' })).toEqual({
      error: 'This file has no sound and cannot be converted to MP3',
    })
    expect(ask('cutJob', { id: 'C', filepath: '/v/a.mp4', from: '5', to: '2', lang: 'en' })).toEqual({ error: 'The end must come after the start' })
    expect(ask('convertJob', job).plan).toBe('2 条音轨、1 条字幕：无损')
    expect(ask('convertJob', { ...job, lang: 'fr' }).plan).toBe('2 条音轨、1 条字幕：无损')
  })

  it('tells the merge check\'s plan and refusal in the language asked for', () => {
    const check = { route: 'convert', findings: [{ kind: 'convert', file: 'b.mkv', fields: ['size'] }], output: '/v/a.mp4', files: [] }
    const merge = { files: ['/v/a.mp4', '/v/b.mkv'], dir: '/v', convert: false, check }
    expect(ask('mergeJob', { ...merge, lang: 'en' })).toEqual({
      error: '1 file must be converted first: b.mkv (differs in resolution)', needsConvert: true,
    })
    expect(ask('mergeJob', { ...merge, convert: true, lang: 'en' }).summary).toBe('1 file must be converted first: b.mkv (differs in resolution)')
    expect(ask('mergeJob', merge).error).toBe('需要先转换 1 个文件：b.mkv（分辨率不同）')
  })
})
