import { afterEach, describe, expect, it } from 'vitest'
import { setTranslateLanguage } from '../../i18n/translate.js'
import {
  cutOutputPath, cutProblem, cutRequest, defaultCutMode, formatCutTime, nextKeyFrame, parseCutTime, planLines,
  previousKeyFrame, proofLine, snapToFrame, splitCommand, splitPlanLabel, stepFrame, cutKeptLine,
} from '../cuts.js'

describe('cut times', () => {
  it.each([
    [0, '00:00:00.000'],
    [3.04, '00:00:03.040'],
    [59.9996, '00:01:00.000'],
    [3723.5, '01:02:03.500'],
    [360000, '100:00:00.000'],
  ])('%s s reads %s', (seconds, text) => {
    expect(formatCutTime(seconds)).toBe(text)
  })

  it.each([
    ['00:00:03.040', 3.04],
    ['01:02:03.5', 3723.5],
    ['2:05', 125],
    ['7.52', 7.52],
    [' 10 ', 10],
    ['00:61:00', 3660],
    ['1:60', null],
    ['abc', null],
    ['', null],
    ['-3', null],
  ])('"%s" reads as %s', (text, seconds) => {
    expect(parseCutTime(text)).toBe(seconds)
  })
})

describe('frame steps and key-frame jumps', () => {
  const frame = 0.04
  it('snaps to the nearest picture within the video', () => {
    expect(snapToFrame(3.03, frame, 10)).toBe(3.04)
    expect(snapToFrame(3.01, frame, 10)).toBe(3)
    expect(snapToFrame(-1, frame, 10)).toBe(0)
    expect(snapToFrame(12, frame, 10)).toBe(10)
  })
  it('counts pictures from the first one where it starts late', () => {
    expect(snapToFrame(3.04, frame, 20.021, 0.021)).toBe(3.021)
    expect(snapToFrame(3.05, frame, 20.021, 0.021)).toBe(3.061)
    expect(snapToFrame(0, frame, 20.021, 0.021)).toBe(0.021)
    expect(stepFrame(3.061, frame, -1, 20.021, 0.021)).toBe(3.021)
  })
  it('steps one picture and stays on the grid over many steps', () => {
    expect(stepFrame(3.04, frame, 1, 10)).toBe(3.08)
    expect(stepFrame(3.04, frame, -1, 10)).toBe(3)
    let t = 0
    for (let k = 0; k < 250; k++) t = stepFrame(t, frame, 1, 100)
    expect(t).toBe(10)
    expect(stepFrame(0, frame, -1, 10)).toBe(0)
    expect(stepFrame(10, frame, 1, 10)).toBe(10)
  })
  it('jumps to the key frame before or after, never to the one it stands on', () => {
    const keys = [0, 2, 4, 6, 8]
    expect(previousKeyFrame(keys, 3.04)).toBe(2)
    expect(previousKeyFrame(keys, 4)).toBe(2)
    expect(previousKeyFrame(keys, 0)).toBe(null)
    expect(nextKeyFrame(keys, 3.04)).toBe(4)
    expect(nextKeyFrame(keys, 4.0001)).toBe(6)
    expect(nextKeyFrame(keys, 8)).toBe(null)
  })
})

describe('cut requests', () => {
  it('names the result after the range to the millisecond', () => {
    expect(cutOutputPath('/v/film.mp4', 3.04, 7.52)).toBe('/v/film_截取_3.04-7.52.mp4')
    expect(cutOutputPath('/v/a.b/film.mkv', 0, 10)).toBe('/v/a.b/film_截取_0-10.mkv')
  })
  it('sends the range, the mode and the output', () => {
    expect(cutRequest('/v/film.mp4', [3.04, 7.52], 'exact')).toEqual({
      filepath: '/v/film.mp4', start: 3.04, end: 7.52, mode: 'exact', output: '/v/film_截取_3.04-7.52.mp4',
    })
  })
  it('refuses an empty or outside range', () => {
    expect(cutProblem([2, 2], 10)).toBe('结束时间必须晚于开始时间')
    expect(cutProblem([5, 11], 10)).toBe('截取范围超出了视频长度')
    expect(cutProblem([0, 10], 10)).toBe('')
  })
  it('starts to the frame unless the codec must be re-encoded whole', () => {
    expect(defaultCutMode({ codec: 'h264', exact: true })).toBe('exact')
    expect(defaultCutMode({ codec: 'vp9', exact: false })).toBe('fast')
    expect(defaultCutMode(null)).toBe('exact')
  })
})

describe('what a mode will do', () => {
  it('the fast mode tells the key frame it really starts at and the length', () => {
    const plan = { mode: 'fast', start: 2, length: 5.56, whole_encode: false, pieces: [] }
    expect(planLines(plan, { exact: true })).toEqual(['实际从关键帧 00:00:02.000 开始复制，结果长 5.560 秒'])
  })
  it('the exact mode tells how much is re-encoded', () => {
    const plan = {
      mode: 'exact', start: 3.04, length: 4.48, whole_encode: false,
      pieces: [{ encode: true, start: 3.04, end: 4 }, { encode: false, start: 4, end: 6 }, { encode: true, start: 6, end: 7.52 }],
    }
    expect(planLines(plan, { exact: true })).toEqual(['结果长 4.480 秒：重新编码首尾 2.480 秒，其余直接复制'])
    expect(planLines({ ...plan, whole_encode: true }, { exact: true })[0]).toContain('整段重新编码')
    expect(planLines(plan, { codec: 'vp9', exact: false })[0]).toBe(
      '此视频的编码（vp9）无法只重新编码首尾，整段将重新编码（4.480 秒）',
    )
  })
  it.each(['fast', 'exact'])('a turned picture cut into a format without turns says it is re-encoded upright (%s)', (mode) => {
    const plan = { mode, start: 2, length: 3, whole_encode: true, upright: true, pieces: [] }
    expect(planLines(plan, { exact: true })).toEqual(['目标格式不能保存画面的旋转，整段按正向重新编码（3.000 秒）'])
  })
  it('an exact range with nothing to re-encode says that all of it is copied', () => {
    const plan = { mode: 'exact', start: 0, length: 4, whole_encode: false, pieces: [{ encode: false, start: 0, end: 4 }] }
    expect(planLines(plan, { exact: true })).toEqual(['结果长 4.000 秒：无需重新编码，整段直接复制'])
    expect(planLines({ ...plan, pieces: [{ encode: true, start: 0, end: 0.0001 }, ...plan.pieces] }, { exact: true }))
      .toEqual(['结果长 4.000 秒：无需重新编码，整段直接复制'])
  })
  it('a finished cut shows its proof', () => {
    expect(proofLine({ start: 3.04, difference: 0.876, video: 4.48, audio: 4.48 })).toBe(
      '校验通过：起点 00:00:03.040（画面差 0.88），长度 4.480 秒，声音 4.480 秒',
    )
    expect(proofLine({ start: 0, difference: 0, video: 1, audio: null })).toContain('无声音')
  })
})

describe('split jobs', () => {
  it('both modes ask the native split, which knows the file', () => {
    const job = { id: 7, filepath: '/v/film.mkv', sec: '15' }
    expect(splitCommand({ ...job, mode: 'exact' })).toEqual([
      'split_video', 7, { filepath: '/v/film.mkv', sec: '15', output: '/v/film_分割_%3d.mkv', mode: 'exact' },
    ])
    expect(splitCommand({ ...job, mode: 'fast' })).toEqual([
      'split_video', 7, { filepath: '/v/film.mkv', sec: '15', output: '/v/film_分割_%3d.mkv', mode: 'fast' },
    ])
  })
})

describe('what a split keeps', () => {
  // A film in MKV: two sound tracks, two subtitles, a font and three chapters.
  const film = {
    streams: [
      { index: 0, kind: 'video', codec: 'h264' },
      { index: 1, kind: 'audio', codec: 'aac', language: 'chi', default: true },
      { index: 2, kind: 'audio', codec: 'aac', language: 'eng' },
      { index: 3, kind: 'subtitle', codec: 'subrip', language: 'chi' },
      { index: 4, kind: 'subtitle', codec: 'ass', language: 'eng' },
      { index: 5, kind: 'attachment', codec: 'ttf' },
    ],
    chapters: [{}, {}, {}],
  }
  const song = { streams: [{ index: 0, kind: 'audio', codec: 'mp3' }, { index: 1, kind: 'cover', codec: 'png' }], chapters: [] }
  const plain = { streams: [{ index: 0, kind: 'video', codec: 'h264' }, { index: 1, kind: 'audio', codec: 'aac' }], chapters: [] }

  it.each([
    [film, '/v/film.mkv', 'exact', '每段保留 2 条音轨、2 条字幕、1 个附件、段内的章节'],
    [film, '/v/film.mkv', 'fast', '每段保留 2 条音轨、2 条字幕、1 个附件；快速分割不保留章节（3 个）'],
    [song, '/v/song.mp3', 'fast', '封面将不保留'],
    [plain, '/v/clip.mp4', 'exact', ''],
    [undefined, '/v/film.mkv', 'exact', ''],
  ])('%#: %s split %s', (facts, path, mode, label) => {
    expect(splitPlanLabel(facts, path, mode)).toBe(label)
  })
})

describe('what a cut keeps', () => {
  it.each([
    [{ streams: [{ index: 0, kind: 'video', codec: 'h264' }, { index: 1, kind: 'audio', codec: 'aac' }, { index: 2, kind: 'audio', codec: 'aac' }, { index: 3, kind: 'attachment', codec: 'ttf' }], chapters: [{}] }, '/v/a.mkv', '保留 2 条音轨、1 个附件、范围内的章节'],
    [{ streams: [{ index: 0, kind: 'video', codec: 'h264' }, { index: 1, kind: 'audio', codec: 'aac' }, { index: 2, kind: 'cover', codec: 'png' }], chapters: [] }, '/v/a.mp4', '封面将不保留'],
    [{ streams: [{ index: 0, kind: 'video', codec: 'h264' }, { index: 1, kind: 'audio', codec: 'aac' }], chapters: [] }, '/v/a.mp4', ''],
    [null, '/v/a.mp4', ''],
  ])('%#: %s', (facts, path, line) => {
    expect(cutKeptLine(facts, path)).toBe(line)
  })
})

describe('cut and split lines in English', () => {
  afterEach(() => setTranslateLanguage('zh-CN'))
  const video = { index: 0, kind: 'video', codec: 'h264' }
  const sound = (index) => ({ index, kind: 'audio', codec: 'aac' })
  const twoOfEach = {
    streams: [video, sound(1), sound(2), { index: 3, kind: 'subtitle', codec: 'subrip' }, { index: 4, kind: 'subtitle', codec: 'ass' },
      { index: 5, kind: 'attachment', codec: 'ttf' }, { index: 6, kind: 'attachment', codec: 'ttf' }],
    chapters: [{}, {}],
  }
  const oneOfEach = {
    streams: [video, sound(1), { index: 2, kind: 'subtitle', codec: 'subrip' }, { index: 3, kind: 'attachment', codec: 'ttf' }],
    chapters: [{}],
  }
  const song = { streams: [sound(0), { index: 1, kind: 'cover', codec: 'png' }], chapters: [] }
  const exact = {
    mode: 'exact', start: 3.04, length: 4.48, whole_encode: false,
    pieces: [{ encode: true, start: 3.04, end: 4 }, { encode: false, start: 4, end: 6 }, { encode: true, start: 6, end: 7.52 }],
  }

  it.each([
    ['a fast plan', () => planLines({ mode: 'fast', start: 2, length: 5.56, pieces: [] }, { exact: true }),
      ['Copies from the key frame at 00:00:02.000; the result is 5.560 s long']],
    ['an exact plan', () => planLines(exact, { exact: true }), ['The result is 4.480 s long: 2.480 s re-encoded at the ends, the rest copied']],
    ['an exact plan all copied', () => planLines({ ...exact, pieces: [{ encode: false, start: 3.04, end: 7.52 }] }, { exact: true }),
      ['The result is 4.480 s long: nothing needs re-encoding, all of it is copied']],
    ['a range without a whole interval', () => planLines({ ...exact, whole_encode: true }, { exact: true }),
      ['The range holds no whole key-frame interval to copy; the whole range is re-encoded (4.480 s)']],
    ['a codec re-encoded whole', () => planLines(exact, { codec: 'vp9', exact: false }),
      ["This video's codec (vp9) cannot be re-encoded at the ends alone; the whole range will be re-encoded (4.480 s)"]],
    ['a proof', () => proofLine({ start: 3.04, difference: 0.876, video: 4.48, audio: 4.48 }),
      'Checked: starts at 00:00:03.040 (picture difference 0.88), length 4.480 s, sound 4.480 s'],
    ['a silent proof', () => proofLine({ start: 0, difference: 0, video: 1, audio: null }),
      'Checked: starts at 00:00:00.000 (picture difference 0.00), length 1.000 s, no sound'],
    ['an end before the start', () => cutProblem([2, 2], 10), 'The end must come after the start'],
    ['a range too long', () => cutProblem([5, 11], 10), 'The range goes beyond the end of the video'],
    ['an exact split of two of each', () => splitPlanLabel(twoOfEach, '/v/film.mkv', 'exact'),
      'Each piece keeps 2 sound tracks, 2 subtitles, 2 attachments, the chapters within each piece'],
    ['a fast split of two of each', () => splitPlanLabel(twoOfEach, '/v/film.mkv', 'fast'),
      'Each piece keeps 2 sound tracks, 2 subtitles, 2 attachments; A fast split keeps no chapters (2 chapters)'],
    ['a fast split of one of each', () => splitPlanLabel(oneOfEach, '/v/film.mkv', 'fast'),
      'Each piece keeps 1 subtitle, 1 attachment; A fast split keeps no chapters (1 chapter)'],
    ['a split song', () => splitPlanLabel(song, '/v/song.mp3', 'fast'), 'The cover will not be kept'],
    ['a cut of one of each', () => cutKeptLine(oneOfEach, '/v/a.mkv'), 'Keeps 1 subtitle, 1 attachment, the chapters within the range'],
    ['a cut of two of each', () => cutKeptLine(twoOfEach, '/v/a.mkv'), 'Keeps 2 sound tracks, 2 subtitles, 2 attachments, the chapters within the range'],
  ])('%s', (_, line, expected) => {
    setTranslateLanguage('en')
    expect(line()).toEqual(expected)
  })
})
