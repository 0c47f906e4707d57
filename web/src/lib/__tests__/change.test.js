import { describe, expect, it } from 'vitest'
import {
  OPERATIONS, SCROLL_TEXT_POSITION, changeArgs, changePlan, changeRefusal, pixelStretch, changeCommand, changeOutputPath, changeProgress, evenSide, evenSizeHint, evenUp, filterValue,
  imagePlacement, initialArgs, initialCutRange, isFilterColor, offersTextWatermark, prepareArgs,
  proportionalSide, readWatermarkMemory, refitArgs, resultContext, startDisabled, textPosition,
  watermarkMemoryTexts,
} from '../change.js'

const IN = '/v/clip.mp4'
const video = { duration: 100, data: { width: '1920', height: '1080', bitrate: 4000, fps: 25 } }
const memory = readWatermarkMemory(null, null)

describe('operations', () => {
  it('lists the eight operations in menu order', () => {
    expect(OPERATIONS.map((op) => `${op.id} ${op.name}`)).toEqual([
      'change-size 修改尺寸', 'volume 修改视频音量', 'rotate 旋转', 'flip 视频翻转',
      'frame-rate 修改码率（压缩文件大小）', 'gif 生成GIF', 'cut 截取', 'watermark 添加水印',
    ])
  })
})

describe('values set when an operation is chosen', () => {
  it.each([
    ['change-size', { width: '1920', height: '1080' }],
    ['volume', { volume: 1 }],
    ['rotate', { rotate: 0 }],
    ['flip', { flip: 0 }],
    ['frame-rate', { bitrate: 4000 }],
    ['gif', { fps: 10, width: 320, audio: false, sec: 100 }],
    ['cut', { time: [0, 100] }],
  ])('%s', (act, expected) => {
    expect(initialArgs(act, video, memory)).toEqual(expected)
  })

  it('watermark with nothing stored: picture, 左上角, margins 50, opacity 30, product name in white at 20', () => {
    expect(initialArgs('watermark', video, memory)).toEqual({
      type: 'img', x: 50, y: 50, opacity: 30, pos: 'left_top', width: '1920', height: '1080',
      text: { text: '澄影视频工具箱', color: '#ffffff', size: 20 },
      img: { filepath: '', width: 0, height: 0 },
    })
  })

  it.each([
    [100, [0, 100]],
    [300, [0, 300]],
    [420, [120, 420]],
    [0, [0, 0]],
  ])('a %s-second video opens the cut at %j', (duration, range) => {
    expect(initialCutRange(duration)).toEqual(range)
  })

  it.each([
    ['Linux x86_64', true],
    ['Win32', true],
    ['MacIntel', false],
  ])('text type on %s: %s', (platform, offered) => {
    expect(offersTextWatermark(platform)).toBe(offered)
  })
})

describe('values fitted to another video', () => {
  const small = { filepath: '/v/small.mp4', duration: 8, data: { width: '640', height: '360', bitrate: 900, fps: 12 } }
  const probing = { filepath: '/v/small.mp4', duration: 8, data: { width: '', height: '', bitrate: '', fps: '' } }
  const stored = { ...memory, img: { filepath: '/v/logo.png', width: 200, height: 100 } }
  const wm = { ...initialArgs('watermark', video, stored), type: 'text', pos: 'center', opacity: 80 }
  it.each([
    ['change-size', { width: 1282, height: 720 }, small, { width: '640', height: '360' }],
    ['change-size', { width: 1282, height: 720 }, probing, { width: '', height: '' }],
    ['frame-rate', { bitrate: 2000 }, small, { bitrate: 900 }],
    ['cut', { time: [30, 60] }, small, { time: [0, 8] }],
    ['cut', { time: [30, 60], mode: 'fast', modeChosen: true }, small, { time: [0, 8], mode: 'fast', modeChosen: true }],
    ['gif', { fps: 20, width: 480, audio: true, sec: 100 }, small, { fps: 12, width: 480, audio: true, sec: 8 }],
    ['gif', { fps: 20, width: 480, audio: true, sec: 100 }, probing, { fps: 20, width: 480, audio: true, sec: 8 }],
    ['gif', { fps: 10, width: 320, audio: false, sec: 100 }, small, { fps: 10, width: 320, audio: false, sec: 8 }],
    ['volume', { volume: 1.5 }, small, { volume: 1.5 }],
    ['rotate', { rotate: 90 }, small, { rotate: 90 }],
    ['flip', { flip: 2 }, small, { flip: 2 }],
    ['watermark', wm, small, { ...wm, width: '640', height: '360' }],
  ])('%s %j on %j becomes %j', (act, args, other, expected) => {
    expect(refitArgs(act, args, other, stored)).toEqual(expected)
  })
})

describe('what a result belongs to', () => {
  const a = { filepath: '/v/a.mp4' }
  const b = { filepath: '/v/b.mp4' }
  const base = resultContext('watermark', { type: 'img' }, a)
  it.each([
    ['the same video, operation and type', resultContext('watermark', { type: 'img', pos: 'center' }, a), true],
    ['another watermark type', resultContext('watermark', { type: 'text' }, a), false],
    ['another operation', resultContext('rotate', { rotate: 90 }, a), false],
    ['another video', resultContext('watermark', { type: 'img' }, b), false],
  ])('%s: same context %s', (_, other, same) => {
    expect(other === base).toBe(same)
  })

  it('a type value means nothing outside the watermark', () => {
    expect(resultContext('rotate', { type: 'x', rotate: 90 }, a)).toBe(resultContext('rotate', { rotate: 180 }, a))
  })
})

describe('watermark memory', () => {
  it.each([
    // stored text, stored picture, read back
    [null, null, { text: '澄影视频工具箱', color: '#ffffff', size: 20 }, { filepath: '', width: 0, height: 0 }],
    ['hi|@@|#FF0000|@@|36', '/p/logo.png|@@|200|@@|100',
      { text: 'hi', color: '#FF0000', size: 36 }, { filepath: '/p/logo.png', width: 200, height: 100 }],
    // A separator typed into the text stays part of it.
    ['a|@@|b|@@|#00ff00|@@|12', '/p/x|@@|y.png|@@|1|@@|2',
      { text: 'a|@@|b', color: '#00ff00', size: 12 }, { filepath: '/p/x|@@|y.png', width: 1, height: 2 }],
    // A colour or size the filter cannot take falls back to the defaults.
    ['t|@@|red:fontsize=1|@@|x', 'junk', { text: 't', color: '#ffffff', size: 20 }, { filepath: '', width: 0, height: 0 }],
  ])('%j %j', (waterText, waterImg, text, img) => {
    expect(readWatermarkMemory(waterText, waterImg)).toEqual({ text, img })
  })

  it('writes both texts, and they read back the same', () => {
    const args = { text: { text: 'x:y', color: '#123456', size: 30 }, img: { filepath: '/a.png', width: 5, height: 6 } }
    const texts = watermarkMemoryTexts(args)
    expect(texts).toEqual({ water_text: 'x:y|@@|#123456|@@|30', water_img: '/a.png|@@|5|@@|6' })
    expect(readWatermarkMemory(texts.water_text, texts.water_img)).toEqual(args)
  })
})

describe('size', () => {
  it.each([
    // typed width, video width, video height -> other side
    [960, 1920, 1080, 540],
    [1281, 1920, 1080, 720],
    [100, 1280, 720, 56],
    ['', 1920, 1080, ''],
    ['abc', 1920, 1080, ''],
  ])('typed %s of %s gives %s of %s', (typed, side, other, expected) => {
    expect(proportionalSide(typed, side, other)).toBe(expected)
  })

  it.each([[1281, 1282], [720, 720], [1, 2], ['641', 642]])('%s is raised to %s', (size, even) => {
    expect(evenUp(size)).toBe(even)
  })

  it.each([
    ['641', 642], [641, 642], ['640', '640'], [1, 2], ['', ''], ['64.5', '64.5'], ['0', '0'], ['-3', '-3'], [undefined, undefined],
  ])('side %j is used as %j', (typed, used) => {
    expect(evenSide(typed)).toBe(used)
  })

  it.each([
    [{ width: '641' }, '宽度 641 改为 642：编码器只接受偶数的宽和高'],
    [{ height: '361' }, '高度 361 改为 362：编码器只接受偶数的宽和高'],
    [{ width: '641', height: '361' }, '宽度 641 改为 642，高度 361 改为 362：编码器只接受偶数的宽和高'],
    [{ width: '640' }, ''],
    [{ width: '' }, ''],
    [{ width: '6a' }, ''],
    [{}, ''],
    [null, ''],
  ])('typed %j: hint %j', (typed, hint) => {
    expect(evenSizeHint(typed)).toBe(hint)
  })

  it('1281 by 720 runs as scale=1282:720 into _修改1282x720', () => {
    const args = prepareArgs('change-size', { width: '1281', height: '720' })
    expect(args).toEqual({ width: 1282, height: 720 })
    const list = changeArgs({ act: 'change-size', filepath: IN, args, gpu: false })
    expect(list).toContain('scale=1282:720,setsar=1')
    expect(list.at(-1)).toBe('/v/clip_修改1282x720.mp4')
  })
})

describe('output names', () => {
  it.each([
    ['change-size', { width: 640, height: 360 }, '/v/clip_修改640x360.mp4'],
    ['volume', { volume: 0.1 + 0.2 }, '/v/clip_音量0.3.mp4'],
    ['volume', { volume: 2 }, '/v/clip_音量2.mp4'],
    ['rotate', { rotate: 270 }, '/v/clip_旋转270.mp4'],
    ['flip', { flip: 1 }, '/v/clip_翻转_水平.mp4'],
    ['flip', { flip: 2 }, '/v/clip_翻转_垂直.mp4'],
    ['frame-rate', { bitrate: 800 }, '/v/clip_码率_800.mp4'],
    ['gif', { fps: 10, width: 320, sec: 5 }, '/v/clip.gif'],
    ['cut', { time: [3, 70] }, '/v/clip_截取_3-70.mp4'],
    ['watermark', { type: 'text' }, '/v/clip_加文字水印.mp4'],
    ['watermark', { type: 'img' }, '/v/clip_加图片水印.mp4'],
  ])('%s %j', (act, args, out) => {
    expect(changeOutputPath(act, IN, args)).toBe(out)
  })

  it('replaces only the last extension, even in a dotted folder', () => {
    expect(changeOutputPath('rotate', '/a.b/c.d.mkv', { rotate: 90 })).toBe('/a.b/c.d_旋转90.mkv')
  })
})

describe('argument lists', () => {
  const P = ['-progress', 'pipe:1']
  const H = ['-hide_banner', '-y']
  // H.264 with stereo AAC at 192 kb/s, as "describe_media" gives it.
  const facts = {
    bitrate: 2400, video: { codec: 'h264', pixelFormat: 'yuv420p', width: 1920, height: 1080, sampleAspect: '', bitrate: 2200 },
    audio: { codec: 'aac', channels: 2, bitrate: 192 }, audioStreams: 2,
  }
  const X264 = ['-c:v', 'libx264', '-preset', 'medium', '-pix_fmt', 'yuv420p']
  const NVENC = ['-c:v', 'h264_nvenc', '-preset', 'fast', '-pix_fmt', 'yuv420p']
  const KEEP = ['-map', '0:a?', '-map', '0:s?', '-c:a', 'copy', '-c:s', 'copy', '-map_metadata', '0', '-map_chapters', '0']
  const cases = [
    ['change-size', { width: 640, height: 360 }, false,
      [...H, '-i', IN, '-map', '0:V:0', '-vf', 'scale=640:360,setsar=1', ...X264, '-crf', '20', ...KEEP, ...P,
        '/v/clip_修改640x360.mp4']],
    ['change-size', { width: 640, height: 360 }, true,
      [...H, '-i', IN, '-map', '0:V:0', '-vf', 'scale=640:360,setsar=1', ...NVENC, ...KEEP, ...P, '/v/clip_修改640x360.mp4']],
    ['volume', { volume: 1.5 }, false,
      [...H, '-i', IN, '-map', '0:v?', '-map', '0:a', '-map', '0:s?', '-c:v', 'copy', '-c:s', 'copy',
        '-map_metadata', '0', '-map_chapters', '0', '-af', 'volume=1.5', '-c:a', 'aac', '-b:a', '256k', ...P,
        '/v/clip_音量1.5.mp4']],
    ['rotate', { rotate: 90 }, false,
      [...H, '-i', IN, '-map', '0:V:0', '-vf', 'transpose=1', ...X264, '-crf', '20', ...KEEP, ...P, '/v/clip_旋转90.mp4']],
    ['rotate', { rotate: 180 }, false,
      [...H, '-i', IN, '-map', '0:V:0', '-vf', 'transpose=2,transpose=2', ...X264, '-crf', '20', ...KEEP, ...P,
        '/v/clip_旋转180.mp4']],
    ['rotate', { rotate: 270 }, true,
      [...H, '-hwaccel', 'cuda', '-i', IN, '-map', '0:V:0', '-vf', 'transpose=2', ...NVENC, ...KEEP, ...P,
        '/v/clip_旋转270.mp4']],
    ['flip', { flip: 1 }, false,
      [...H, '-i', IN, '-map', '0:V:0', '-vf', 'hflip', ...X264, '-crf', '20', ...KEEP, ...P, '/v/clip_翻转_水平.mp4']],
    ['flip', { flip: 2 }, true,
      [...H, '-hwaccel', 'cuda', '-i', IN, '-map', '0:V:0', '-vf', 'vflip', ...NVENC, ...KEEP, ...P, '/v/clip_翻转_垂直.mp4']],
    ['frame-rate', { bitrate: 800 }, false,
      [...H, '-i', IN, '-map', '0:V:0', ...X264, '-b:v', '800k', '-maxrate', '800k', '-bufsize', '1200k', ...KEEP, ...P,
        '/v/clip_码率_800.mp4']],
    ['frame-rate', { bitrate: 800 }, true,
      [...H, '-hwaccel', 'cuda', '-i', IN, '-map', '0:V:0', ...X264, '-b:v', '800k', '-maxrate', '800k', '-bufsize', '1200k',
        ...KEEP, ...P, '/v/clip_码率_800.mp4']],
    ['gif', { fps: 12, width: 320, audio: false, sec: 5 }, false,
      [...H, '-i', IN, '-map', '0:V:0', '-vf', 'fps=12,scale=320:round(ow/dar):flags=lanczos,setsar=1', '-t', '5',
        '-c:v', 'gif', ...P, '/v/clip.gif']],
    ['gif', { fps: 12, width: 320, audio: true, sec: 5 }, true,
      [...H, '-i', IN, '-map', '0:V:0', '-vf', 'fps=12,scale=320:round(ow/dar):flags=lanczos,setsar=1', '-t', '5',
        '-c:v', 'gif', '-c:a', 'copy', ...P, '/v/clip.gif']],
    ['cut', { time: [3, 70] }, false,
      [...H, '-ss', '3', '-to', '70', '-i', IN, '-c', 'copy', ...P, '/v/clip_截取_3-70.mp4']],
    ['cut', { time: [0, 100] }, true,
      [...H, '-ss', '0', '-to', '100', '-i', IN, '-c', 'copy', ...P, '/v/clip_截取_0-100.mp4']],
  ]
  it.each(cases)('%s %j gpu=%s', (act, args, gpu, expected) => {
    expect(changeArgs({ act, filepath: IN, args, gpu, facts })).toEqual(expected)
  })

  it.each([
    // The picture re-encoded where the container holds H.264 ...
    ['/v/a.ts', { codec: 'h264' }, '/v/a_旋转90.ts', 'libx264'],
    ['/v/a.m2ts', { codec: 'h264' }, '/v/a_旋转90.m2ts', 'libx264'],
    ['/v/a.mts', { codec: 'mpeg2video' }, '/v/a_旋转90.mts', 'libx264'],
    ['/v/a.flv', { codec: 'flv1' }, '/v/a_旋转90.flv', 'libx264'],
    ['/v/a.avi', { codec: 'mpeg4' }, '/v/a_旋转90.avi', 'libx264'],
    // ... HEVC kept as HEVC where it can be ...
    ['/v/a.mkv', { codec: 'hevc', pixelFormat: 'yuv420p10le' }, '/v/a_旋转90.mkv', 'libx265'],
    ['/v/a.flv', { codec: 'hevc' }, '/v/a_旋转90.flv', 'libx264'],
    // ... and into Matroska where the source's container cannot hold it.
    ['/v/a.mpg', { codec: 'mpeg2video' }, '/v/a_旋转90.mkv', 'libx264'],
    ['/v/a.wmv', { codec: 'wmv2' }, '/v/a_旋转90.mkv', 'libx264'],
    ['/v/a.webm', { codec: 'vp9' }, '/v/a_旋转90.mkv', 'libx264'],
  ])('%s holding %j is written as %s with %s', (filepath, video, output, encoder) => {
    const list = changeArgs({ act: 'rotate', filepath, args: { rotate: 90 }, gpu: false, facts: { video } })
    expect(list.at(-1)).toBe(output)
    expect(list[list.indexOf('-c:v') + 1]).toBe(encoder)
    if (output.endsWith('.mkv')) expect(list.join(' ')).toContain('-map 0:t?')
  })

  it.each([
    ['rotate', '/v/a.mpg', { rotate: 90 }, '/v/a_旋转90.mkv', '结果存为 .mkv 文件（.mpg 格式不适合保存修改后的视频）'],
    ['volume', '/v/a.mpg', { volume: 2 }, '/v/a_音量2.mkv', '结果存为 .mkv 文件（.mpg 格式不适合保存修改后的视频）'],
    ['rotate', '/v/a.mp4', { rotate: 90 }, '/v/a_旋转90.mp4', ''],
    ['gif', '/v/a.mpg', { fps: 10, width: 320, sec: 2 }, '/v/a.gif', ''],
  ])('the plan of %s on %s names %s and says so', (act, filepath, args, output, note) => {
    const facts = { video: { codec: 'mpeg2video' }, audio: { codec: 'mp2' } }
    expect(changePlan({ act, filepath, args, gpu: false, facts })).toMatchObject({ output, note })
  })

  it('HEVC in MP4 is tagged for Apple players and keeps ten bits', () => {
    const list = changeArgs({
      act: 'flip', filepath: IN, args: { flip: 1 }, gpu: false, facts: { video: { codec: 'hevc', pixelFormat: 'yuv420p10le' } },
    })
    expect(list.join(' ')).toContain('-c:v libx265 -preset medium -pix_fmt yuv420p10le -tag:v hvc1 -crf 22')
  })

  it('an odd picture is padded to even sides for the encoder', () => {
    const list = changeArgs({ act: 'rotate', filepath: IN, args: { rotate: 90 }, gpu: false, facts: { video: { width: 641, height: 360 } } })
    expect(list[list.indexOf('-vf') + 1]).toBe('transpose=1,pad=ceil(iw/2)*2:ceil(ih/2)*2')
  })

  it.each([
    ['/v/a.mp4', { codec: 'aac', channels: 2, bitrate: 320 }, ['-c:a', 'aac', '-b:a', '320k'], '/v/a_音量2.mp4'],
    ['/v/a.mp4', { codec: 'aac', channels: 6, bitrate: 0 }, ['-c:a', 'aac', '-b:a', '512k'], '/v/a_音量2.mp4'],
    ['/v/a.mkv', { codec: 'mp3', channels: 2, bitrate: 128 }, ['-c:a', 'libmp3lame', '-b:a', '320k'], '/v/a_音量2.mkv'],
    ['/v/a.mkv', { codec: 'ac3', channels: 6, bitrate: 448 }, ['-c:a', 'ac3', '-b:a', '640k'], '/v/a_音量2.mkv'],
    ['/v/a.mkv', { codec: 'opus', channels: 2, bitrate: 0 }, ['-c:a', 'libopus', '-b:a', '192k'], '/v/a_音量2.mkv'],
    ['/v/a.mkv', { codec: 'flac', channels: 2, bitrate: 0 }, ['-c:a', 'flac'], '/v/a_音量2.mkv'],
    ['/v/a.mov', { codec: 'pcm_s16le', channels: 2, bitrate: 1411 }, ['-c:a', 'pcm_s16le'], '/v/a_音量2.mov'],
    // MPEG-PS keeps its MP2 at no lower a bitrate, in Matroska.
    ['/v/a.mpg', { codec: 'mp2', channels: 2, bitrate: 224 }, ['-c:a', 'mp2', '-b:a', '384k'], '/v/a_音量2.mkv'],
    // No encoder for DTS: AAC, in a container that holds it.
    ['/v/a.mkv', { codec: 'dts', channels: 6, bitrate: 1536 }, ['-c:a', 'aac', '-b:a', '1536k'], '/v/a_音量2.mkv'],
    ['/v/a.mpg', { codec: 'dts', channels: 2, bitrate: 0 }, ['-c:a', 'aac', '-b:a', '256k'], '/v/a_音量2.mkv'],
  ])('volume of %s with %j encodes %j into %s', (filepath, audio, encoder, output) => {
    const list = changeArgs({ act: 'volume', filepath, args: { volume: 2 }, gpu: false, facts: { video: { codec: 'h264' }, audio } })
    const at = list.indexOf('-c:a')
    expect(list.slice(at, at + encoder.length)).toEqual(encoder)
    expect(list[at + encoder.length]).toBe('-progress')
    expect(list.at(-1)).toBe(output)
    // MP2 only for a source whose sound is MP2.
    if (audio.codec !== 'mp2') expect(list).not.toContain('mp2')
  })

  // A TS announcing a sound track it never fills (stream 1) beside one that sounds.
  it.each([
    ['change-size', { width: 640, height: 360 }, ['-map', '0:a?', '-map', '-0:1', '-map', '0:s?', '-c:a', 'copy']],
    ['rotate', { rotate: 90 }, ['-map', '0:a?', '-map', '-0:1', '-map', '0:s?', '-c:a', 'copy']],
    ['volume', { volume: 2 }, ['-map', '0:v?', '-map', '0:a', '-map', '-0:1', '-map', '0:s?']],
  ])('%s leaves out a sound track that carries nothing', (act, values, part) => {
    const facts = {
      video: { codec: 'h264', width: 320, height: 240 },
      audio: { codec: 'aac', channels: 2, bitrate: 128 },
      streams: [
        { index: 0, kind: 'video', codec: 'h264' },
        { index: 1, kind: 'audio', codec: 'aac', sampleRate: 0, channels: 0, empty: true },
        { index: 2, kind: 'audio', codec: 'aac', sampleRate: 48000, channels: 2 },
      ],
    }
    const list = changeArgs({ act, filepath: '/v/a.ts', args: values, gpu: false, facts })
    expect(` ${list.join(' ')} `).toContain(` ${part.join(' ')} `)
  })

  const wm = (over) => ({ ...initialArgs('watermark', video, memory), ...over })

  it.each([
    [false, [...H, '-i', IN], X264, ['-crf', '20']],
    [true, [...H, '-hwaccel', 'cuda', '-i', IN], NVENC, []],
  ])('text watermark, gpu=%s: text from a file, font by family, no expansion', (gpu, open, encoder, quality) => {
    const args = wm({ type: 'text', pos: 'right_bottom', x: 50, y: 20, opacity: 30, text: { text: 'x', color: '#ff0000', size: 36 } })
    const list = changeArgs({ act: 'watermark', filepath: IN, args, gpu, facts }, { textFile: '/tmp/w/a.txt', platform: 'Linux x86_64' })
    expect(list).toEqual([
      ...open, '-map', '0:V:0', '-vf',
      'drawtext=font=Noto Sans CJK SC:textfile=/tmp/w/a.txt:expansion=none:fontsize=36:fontcolor=#ff0000@0.3:' +
        'x=(w-text_w)-50:y=(h-text_h)-20',
      ...encoder, ...quality, ...KEEP, '/v/clip_加文字水印.mp4',
    ])
  })

  it('on a Mac the text watermark takes the font file shipped with the program', () => {
    const args = wm({ type: 'text', pos: 'center' })
    const list = changeArgs({ act: 'watermark', filepath: IN, args, gpu: false }, { textFile: '/t/a.txt', platform: 'MacIntel' })
    expect(list[list.indexOf('-vf') + 1]).toMatch(/^drawtext=fontfile=font\.ttf:textfile=\/t\/a\.txt:/)
  })

  it('a text-file path with special characters is escaped for both filter levels', () => {
    const args = wm({ type: 'text' })
    const list = changeArgs({ act: 'watermark', filepath: IN, args, gpu: false }, { textFile: "/t/it's:a,b.txt" })
    expect(list[list.indexOf('-vf') + 1]).toContain("textfile=/t/it\\\\\\'s\\\\:a\\,b.txt:expansion=none")
  })

  it.each([
    [false, 'right_bottom', '[0:V:0][logo]overlay=1670:930'],
    [true, 'left_top', '[0:V:0][logo]overlay=50:50'],
    [false, 'scroll', "[0:V:0][logo]overlay=x='abs(main_w-main_w*mod(t/4,2))':y='abs(main_h*mod(t/8,1))'"],
  ])('picture watermark, gpu=%s at %s', (gpu, pos, overlay) => {
    const args = wm({ pos, opacity: 45, img: { filepath: '/p/logo.png', width: 200, height: 100 } })
    expect(changeArgs({ act: 'watermark', filepath: IN, args, gpu, facts }, { video })).toEqual([
      ...H, ...(gpu ? ['-hwaccel', 'cuda'] : []), '-i', IN, '-i', '/p/logo.png',
      '-filter_complex', `[1]format=rgba,colorchannelmixer=aa=0.45[logo];${overlay}[marked]`, '-map', '[marked]',
      ...(gpu ? NVENC : [...X264, '-crf', '20']), ...KEEP, ...P, '/v/clip_加图片水印.mp4',
    ])
  })
})

describe('refusals', () => {
  const soundOnly = { bitrate: 192, video: null, audio: { codec: 'aac', channels: 2, bitrate: 192 }, audioStreams: 1 }
  const silent = { bitrate: 900, video: { codec: 'h264', width: 640, height: 360 }, audio: null, audioStreams: 0 }
  // The picture's own bitrate unknown (MPEG-TS): the file's less its two sound tracks.
  const ts = { bitrate: 1400, video: { codec: 'h264', bitrate: 0 }, audio: { codec: 'aac', bitrate: 200 }, audioStreams: 2 }
  it.each([
    ['change-size', { width: 2, height: 2 }, soundOnly, '这个文件没有画面，无法修改尺寸'],
    ['rotate', { rotate: 90 }, soundOnly, '这个文件没有画面，无法旋转'],
    ['flip', { flip: 1 }, soundOnly, '这个文件没有画面，无法视频翻转'],
    ['frame-rate', { bitrate: 100 }, soundOnly, '这个文件没有画面，无法修改码率（压缩文件大小）'],
    ['gif', { fps: 10 }, soundOnly, '这个文件没有画面，无法生成GIF'],
    ['watermark', { type: 'text' }, soundOnly, '这个文件没有画面，无法添加水印'],
    ['volume', { volume: 2 }, soundOnly, ''],
    ['volume', { volume: 2 }, silent, '这个文件没有声音，无法修改音量'],
    ['rotate', { rotate: 90 }, silent, ''],
    ['frame-rate', { bitrate: 1000 }, ts, '目标码率 1000 kb/s 不低于原视频画面的码率（约 1000 kb/s），文件不会变小，请选择更低的码率'],
    ['frame-rate', { bitrate: 999 }, ts, ''],
    ['frame-rate', { bitrate: 900 }, silent, '目标码率 900 kb/s 不低于原视频画面的码率（约 900 kb/s），文件不会变小，请选择更低的码率'],
    ['rotate', { rotate: 90 }, null, ''],
  ])('%s %j on %j: %s', (act, args, facts, reason) => {
    expect(changeRefusal(act, args, facts)).toBe(reason)
  })
})

describe('shapes shown', () => {
  it.each([
    // A DV 16:9 picture: 720 by 576 stored, 1024 by 576 shown.
    ['64:45', 1024, 576],
    ['4:3', 1440, 810],
    ['', 1024, 576],
  ])('a typed width on a %s picture brings the height of its shape', (sar, typed, height) => {
    const source = sar === '4:3' ? { width: 1440, height: 1080 } : sar ? { width: 720, height: 576 } : { width: 1024, height: 576 }
    const record = { data: { ...source, facts: { video: { ...source, sampleAspect: sar } } } }
    expect(proportionalSide(typed, source.width, source.height, pixelStretch(record))).toBe(height)
    expect(proportionalSide(height, source.height, source.width, 1 / pixelStretch(record))).toBe(typed)
  })
})

describe('the command of a run', () => {
  it('a cut goes to the native cut with its range, mode and output', () => {
    const job = { id: 'V1', filepath: IN, act: 'cut', args: { time: [3.04, 7.52], mode: 'fast' }, gpu: false }
    expect(changeCommand(job)).toEqual([
      'cut_video', 'V1', { filepath: IN, start: 3.04, end: 7.52, mode: 'fast', output: '/v/clip_截取_3.04-7.52.mp4' },
    ])
  })

  // The plan a fast cut of 12.08 to 30 got: the copy starts at the key frame 12.
  const PLANNED = { filepath: IN, time: [12.08, 30], mode: 'fast', start: 12 }
  it.each([
    ['a fast cut with its plan', [12.08, 30], 'fast', PLANNED, '/v/clip_截取_12.000-30.mp4'],
    ['a fast cut whose plan starts between milliseconds', [12.08, 30], 'fast', { ...PLANNED, start: 11.9999996 },
      '/v/clip_截取_12.000-30.mp4'],
    ['a fast cut from a key frame past the first second', [12.08, 30], 'fast', { ...PLANNED, start: 10.04 }, '/v/clip_截取_10.040-30.mp4'],
    ['a fast cut whose range moved since its plan', [12.12, 30], 'fast', PLANNED, '/v/clip_截取_12.12-30.mp4'],
    ['a fast cut with the plan of another file', [12.08, 30], 'fast', { ...PLANNED, filepath: '/v/other.mp4' },
      '/v/clip_截取_12.08-30.mp4'],
    ['an exact cut, which starts where asked', [12.08, 30], 'exact', { ...PLANNED, mode: 'exact' }, '/v/clip_截取_12.08-30.mp4'],
  ])('%s is named %j', (_, time, mode, planned, output) => {
    const job = { id: 'V1', filepath: IN, act: 'cut', args: { time, mode, planned }, gpu: false }
    const [name, id, request] = changeCommand(job)
    expect([name, id]).toEqual(['cut_video', 'V1'])
    // The range asked stays what the user chose: only the name tells the real start.
    expect(request).toEqual({ filepath: IN, start: time[0], end: time[1], mode, output })
  })

  it('every other operation runs the tool with its argument list', () => {
    const job = { id: 'V1', filepath: IN, act: 'rotate', args: { rotate: 90 }, gpu: false }
    expect(changeCommand(job)).toEqual(['run_ffmpeg', 'V1', changeArgs(job)])
    expect(changeCommand(job)[2].at(-1)).toBe('/v/clip_旋转90.mp4')
  })
})

describe('watermark placement', () => {
  it.each([
    ['left_top', [50, 40]],
    ['right_top', [1670, 40]],
    ['center', [860, 490]],
    ['left_bottom', [50, 940]],
    ['right_bottom', [1670, 940]],
    ['scroll', [10, 10]],
  ])('a 200 by 100 picture at %s with margins 50, 40 on 1920 by 1080 is at %j', (pos, point) => {
    expect(imagePlacement(pos, '1920', '1080', 200, 100, 50, 40)).toEqual(point)
  })

  it.each([
    ['left_top', 'x=50:y=40'],
    ['right_top', 'x=(w-text_w)-50:y=40'],
    ['center', 'x=(w-text_w)/2:y=(h-text_h)/2'],
    ['left_bottom', 'x=50:y=(h-text_h)-40'],
    ['right_bottom', 'x=(w-text_w)-50:y=(h-text_h)-40'],
  ])('text at %s: %s', (pos, expr) => {
    expect(textPosition(pos, 50, 40)).toBe(expr)
  })

  it('the scrolling text bounces at 50 pixels per second, every comma escaped once', () => {
    expect(textPosition('scroll', 50, 40)).toBe(SCROLL_TEXT_POSITION)
    const [x, y] = SCROLL_TEXT_POSITION.split(':')
    expect(x).toBe(String.raw`x=if(eq(mod(trunc(t*50/(w-text_w))\,2)\,0)\,mod(t*50\,w-text_w)\,w-text_w-mod(t*50\,w-text_w))`)
    expect(y).toBe(String.raw`y=if(eq(mod(trunc(t*50/(h-text_h))\,2)\,0)\,mod(t*50\,h-text_h)\,h-text_h-mod(t*50\,h-text_h))`)
    expect(SCROLL_TEXT_POSITION.match(/(?<!\\),/g)).toBeNull()
  })
})

describe('filter values and colours', () => {
  it.each([
    ['/tmp/a.txt', '/tmp/a.txt'],
    ['a:b', String.raw`a\\:b`],
    ["it's", String.raw`it\\\'s`],
    ['a,b;c[d]', String.raw`a\,b\;c\[d\]`],
    ['back\\slash', String.raw`back\\\\slash`],
    ['中文 100%', '中文 100%'],
  ])('%s', (text, escaped) => {
    expect(filterValue(text)).toBe(escaped)
  })

  it.each([
    ['#ffffff', true], ['#1989FA', true], ['white', false], ['#fff', false],
    ['#ffffff@0.5', false], ['#ffffff:x=1', false], [null, false], ['', false],
  ])('%s is a filter colour: %s', (color, ok) => {
    expect(isFilterColor(color)).toBe(ok)
  })
})

describe('start button', () => {
  const wmArgs = (type, text, color, filepath) => ({
    ...initialArgs('watermark', video, memory), type, text: { text, color, size: 20 }, img: { filepath, width: 1, height: 1 },
  })
  it.each([
    ['change-size', { width: '1920', height: '1080' }, true],
    ['change-size', { width: '1280', height: '1080' }, false],
    ['change-size', { width: '', height: '1080' }, true],
    ['change-size', { width: '12a', height: '1080' }, true],
    ['volume', { volume: 1 }, true],
    ['volume', { volume: 0 }, false],
    ['rotate', { rotate: 0 }, true],
    ['rotate', { rotate: 90 }, false],
    ['flip', { flip: 0 }, true],
    ['flip', { flip: 2 }, false],
    ['frame-rate', { bitrate: 4000 }, true],
    ['frame-rate', { bitrate: 3000 }, false],
    ['gif', { fps: 10, width: 320, sec: 100 }, false],
    ['cut', { time: [0, 100] }, false],
    ['cut', { time: [5, 5] }, true],
    ['watermark', wmArgs('text', '', '#ffffff', ''), true],
    ['watermark', wmArgs('text', 'hi', null, ''), true],
    ['watermark', wmArgs('text', 'hi', '#ffffff', ''), false],
    ['watermark', wmArgs('img', 'hi', '#ffffff', ''), true],
    ['watermark', wmArgs('img', '', '#ffffff', '/p.png'), false],
  ])('%s %j disabled: %s', (act, args, disabled) => {
    expect(startDisabled(act, args, video)).toBe(disabled)
  })
})

describe('progress texts', () => {
  it.each([
    ['7:::50,100', { id: '7', done: false, value: '50.0', title: '正在处理' }],
    ['7:::1,3', { id: '7', done: false, value: '33.3', title: '正在处理' }],
    ['7:::1,100', { id: '7', done: false, value: '1.0', title: '正在处理' }],
    // The dialog stays open until the run has ended.
    ['7:::1,3000', { id: '7', done: false, value: '0.1', title: '正在处理' }],
    ['7:::101,100', { id: '7', done: false, value: '99.9', title: '正在处理' }],
    ['7:::0,100', { id: '7', done: false, value: '0.1', title: '正在处理' }],
    ['7:::successful,/v/clip_旋转90.mp4', { id: '7', done: true, value: 100, title: '处理完成', path: '/v/clip_旋转90.mp4' }],
    [String.raw`7:::successful,C:\\v\\a b (1).mp4`, { id: '7', done: true, value: 100, title: '处理完成', path: String.raw`C:\v\a b (1).mp4` }],
    ['no separator', null],
  ])('%s', (text, expected) => {
    expect(changeProgress(text)).toEqual(expected)
  })
})
