import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import WIRE from '../../wire.json'
import { formatChannels } from '../videoFacts.js'
import { setTranslateLanguage } from '../../i18n/translate.js'
import {
  CHECK_COLUMNS, NAME_COLUMN_WIDTH, audioCodecName, channelsText, checkOutcome, checkRequest, checkRow, containerName,
  checkSummary, createCheckState, currentCheck, findingText, durationText, folderOf, folderToOpen, frameRateText, frameSizeText, mergePlan,
  languageName, readCheckAnswer, sampleRateText, saveHint, trackListText, shownCheck, takeCheckAnswer, videoCodecName, wantCheck,
} from '../mergeCheck.js'

describe('cell texts', () => {
  it.each([
    ['h264', 'H.264'],
    ['hevc', 'H.265'],
    ['mpeg4', 'MPEG-4'],
    ['vp9', 'VP9'],
    ['av1', 'AV1'],
    ['wmv3', 'WMV9'],
    ['rv40', 'RealVideo 4'],
    ['cinepak', 'CINEPAK'],
    ['', '—'],
    [undefined, '—'],
  ])('video codec %s reads %s', (codec, shown) => {
    expect(videoCodecName(codec)).toBe(shown)
  })

  it.each([
    ['aac', 'AAC'],
    ['mp3', 'MP3'],
    ['opus', 'Opus'],
    ['ac3', 'AC-3'],
    ['pcm_s16le', 'PCM 16 位'],
    ['pcm_s24be', 'PCM 24 位'],
    ['pcm_f32le', 'PCM 32 位'],
    ['pcm_mulaw', 'PCM'],
    ['nellymoser', 'NELLYMOSER'],
    [null, '—'],
  ])('sound codec %s reads %s', (codec, shown) => {
    expect(audioCodecName(codec)).toBe(shown)
  })

  it.each([
    ['mov,mp4,m4a,3gp,3g2,mj2', 'MP4/MOV'],
    ['matroska,webm', 'MKV/WebM'],
    ['mpegts', 'TS'],
    ['flv', 'FLV'],
    ['avi', 'AVI'],
    ['asf', 'WMV/ASF'],
    ['mov,mp4', 'MP4/MOV'],
    ['nut', 'NUT'],
    ['', '—'],
  ])('container %s reads %s', (name, shown) => {
    expect(containerName(name)).toBe(shown)
  })

  it.each([
    [[1280, 720], '1280×720'],
    [[64, 48], '64×48'],
    [[0, 720], '—'],
    [[undefined, undefined], '—'],
  ])('frame size %j reads %s', ([w, h], shown) => {
    expect(frameSizeText(w, h)).toBe(shown)
  })

  it.each([
    [25, '25 fps'],
    [29.97002997, '29.97 fps'],
    ['30000/1001', '29.97 fps'],
    ['24/1', '24 fps'],
    [23.976, '23.98 fps'],
    [0, '—'],
    ['0/0', '—'],
    [null, '—'],
  ])('frame rate %s reads %s', (rate, shown) => {
    expect(frameRateText(rate)).toBe(shown)
  })

  it.each([
    [44100, '44100 Hz'],
    [48000, '48000 Hz'],
    [0, '—'],
    [undefined, '—'],
  ])('sample rate %s reads %s', (rate, shown) => {
    expect(sampleRateText(rate)).toBe(shown)
  })

  it.each([
    [1, '单声道'],
    [2, '立体声'],
    [6, '6 声道'],
    [0, '—'],
    [1.5, '—'],
    [undefined, '—'],
  ])('%s channels read %s', (channels, shown) => {
    expect(channelsText(channels)).toBe(shown)
  })

  it.each([
    [65, '00:01:05'],
    [65.9, '00:01:05'],
    [3725, '01:02:05'],
    [0, '00:00:00'],
    [null, '—'],
    [-1, '—'],
  ])('duration %s reads %s', (seconds, shown) => {
    expect(durationText(seconds)).toBe(shown)
  })
})

const facts = {
  container: 'mov,mp4,m4a,3gp,3g2,mj2',
  duration: 65.4,
  video: { codec: 'h264', profile: 'High', pixelFormat: 'yuv420p', width: 1280, height: 720, frameRate: 25 },
  audio: { codec: 'aac', profile: 'LC', sampleRate: 48000, layout: 'stereo', channels: 2 },
  videoStreams: 1,
  audioStreams: 1,
}

describe('checkRow', () => {
  const cellsOf = (row) => row.cells.map((c) => [c.key, c.text, c.differs])

  it('shows every column of a file in order and marks the differences the check found', () => {
    const row = checkRow({ filepath: '/v/b 2.mp4', facts, differences: ['sampleRate', 'size'], convert: true })
    expect([row.name, row.convert, row.error]).toEqual(['b 2.mp4', true, ''])
    expect(cellsOf(row)).toEqual([
      ['container', 'MP4/MOV', false],
      ['videoCodec', 'H.264', false],
      ['size', '1280×720', true],
      ['frameRate', '25 fps', false],
      ['pixelFormat', 'yuv420p', false],
      ['audioCodec', 'AAC', false],
      ['sampleRate', '48000 Hz', true],
      ['channels', '立体声', false],
      ['duration', '00:01:05', false],
      ['tracks', '1 条音轨', false],
    ])
    expect(row.cells.find((c) => c.key === 'videoCodec').title).toBe('H.264 High')
  })

  it('says a file without sound or picture has none', () => {
    const row = checkRow({ filepath: '/v/silent.mkv', facts: { ...facts, audio: null }, differences: ['audioCodec'] })
    expect(cellsOf(row).slice(5)).toEqual([
      ['audioCodec', '无声音', true],
      ['sampleRate', '—', false],
      ['channels', '—', false],
      ['duration', '00:01:05', false],
      ['tracks', '无音轨', false],
    ])
    const still = checkRow({ filepath: '/v/a.m4a', facts: { ...facts, video: null, duration: null } })
    expect(cellsOf(still).slice(1, 5).map(([, text]) => text)).toEqual(['无画面', '—', '—', '—'])
    expect(still.cells.find((c) => c.key === 'duration').text).toBe('—')
  })

  it.each([
    [{ filepath: '/v/bad.mp4', facts: null, error: '无法读取媒体信息：Invalid data' }, '无法读取媒体信息：Invalid data'],
    [{ filepath: '/v/bad.mp4' }, '无法读取媒体信息'],
  ])('an unreadable file carries its reason and no cells (%#)', (file, error) => {
    expect(checkRow(file)).toMatchObject({ name: 'bad.mp4', error, cells: [], convert: false })
  })

  it('keeps its columns inside the page', () => {
    const width = NAME_COLUMN_WIDTH + CHECK_COLUMNS.reduce((sum, column) => sum + column.width, 0)
    expect(width).toBeLessThanOrEqual(920)
  })
})

describe('track list', () => {
  const stream = (kind, language, index) => ({ index, kind, codec: kind === 'audio' ? 'aac' : 'subrip', language })
  const film = {
    ...facts,
    streams: [
      { index: 0, kind: 'video', codec: 'h264' },
      stream('audio', 'chi', 1),
      stream('audio', 'eng', 2),
      stream('subtitle', 'chi', 3),
      stream('subtitle', 'eng', 4),
      { index: 5, kind: 'attachment', codec: 'ttf' },
    ],
  }

  it.each([
    [film, '2 条音轨 (zh, en)、2 条字幕', '2 条音轨 (zh, en)、2 条字幕 (zh, en)'],
    [{ streams: [stream('audio', '', 1)] }, '1 条音轨', '1 条音轨'],
    [{ streams: [stream('audio', 'jpn', 1), stream('audio', undefined, 2)] }, '2 条音轨 (ja, ?)', '2 条音轨 (ja, ?)'],
    [{ streams: [stream('subtitle', 'eng', 1)] }, '无音轨、1 条字幕', '无音轨、1 条字幕 (en)'],
    [{ streams: [{ index: 0, kind: 'cover', codec: 'png' }, stream('audio', 'xyz', 1)] }, '1 条音轨 (xyz)', '1 条音轨 (xyz)'],
    [{}, '无音轨', '无音轨'],
    [{ audio: { codec: 'aac' } }, '1 条音轨', '1 条音轨'],
  ])('%# reads %s', (fileFacts, shown, title) => {
    expect(trackListText(fileFacts)).toEqual({ text: shown, title })
  })

  it.each([
    ['chi', 'zh'],
    ['zho', 'zh'],
    ['eng', 'en'],
    ['und', ''],
    ['', ''],
    ['tlh', 'tlh'],
  ])('language %s reads %s', (code, shown) => {
    expect(languageName(code)).toBe(shown)
  })

  it('marks the list of a file whose tracks are not the first\'s', () => {
    const row = checkRow({ filepath: '/v/english.mkv', facts: film, differences: ['tracks'] })
    expect(row.cells.find((c) => c.key === 'tracks')).toMatchObject({
      text: '2 条音轨 (zh, en)、2 条字幕',
      title: '2 条音轨 (zh, en)、2 条字幕 (zh, en)',
      differs: true,
      wrap: true,
    })
  })

  it('says before the merge what the result would lose', () => {
    const losses = [{ kind: 'missingTrack', file: 'english.mkv', track: 1, stream: 'audio', language: 'chi' }]
    const state = createCheckState()
    const request = { files: ['/v/a.mkv', '/v/english.mkv'], dir: '/out' }
    wantCheck(state, request)
    takeCheckAnswer(state, request, { answer: { route: 'lossless', findings: losses, files: [] } })
    expect(currentCheck(state).losses).toEqual(losses)
    expect(mergePlan(state, { empty: false, busy: false })).toMatchObject({
      tone: 'warning',
      disabled: false,
      summary: '可以无损合并。注意：english.mkv 没有音轨（chi）与第一个文件的第 1 条音轨对应，结果将不含这条音轨',
    })
    takeCheckAnswer(state, request, { answer: { route: 'lossless', findings: [], files: [] } })
    expect(mergePlan(state, { empty: false, busy: false }).tone).toBe('success')
  })
})

describe('readCheckAnswer', () => {
  it('reads the plan, the output and its folder', () => {
    const findings = [{ kind: 'convert', file: 'b.mp4', fields: ['size'] }]
    const view = readCheckAnswer({
      route: 'convert',
      findings: [...findings, { file: 'no kind' }],
      output: '/home/u/Videos/a_合并_20250101.mp4',
      files: [{ filepath: '/v/a.mp4', facts, differences: [] }],
    })
    expect(view).toMatchObject({
      route: 'convert', findings, folder: '/home/u/Videos', output: '/home/u/Videos/a_合并_20250101.mp4',
    })
    expect(checkSummary(view)).toBe('需要先转换 1 个文件：b.mp4（分辨率不同）')
    expect(view.rows.map((r) => r.name)).toEqual(['a.mp4'])
  })

  it.each([[null], ['text'], [{ route: 'maybe', summary: 'x' }], [{ summary: 'x' }]])('refuses %j', (answer) => {
    expect(readCheckAnswer(answer)).toBe(null)
  })

  it.each([
    ['/home/u/Videos/a.mp4', '/home/u/Videos'],
    ['/a.mp4', '/'],
    ['a.mp4', ''],
    ['', ''],
  ])('the folder of %s is %s', (path, folder) => {
    expect(folderOf(path)).toBe(folder)
  })
})

// Runs the bookkeeping the way the store does: `sent` collects what goes out.
function checker() {
  const state = createCheckState()
  const sent = []
  const send = (request) => request && sent.push(request)
  return {
    state,
    sent,
    want: (files, dir = '/out', options) => send(wantCheck(state, files.length ? { files, dir } : null, options)),
    answer: (request, outcome) => send(takeCheckAnswer(state, request, outcome)),
  }
}
// An answer told apart from others by the stem of its output.
const answerFor = (route, stem = 'a', findings = []) => ({ route, findings, output: `/out/${stem}_合并_20250101.mp4`, files: [] })

describe('one check at a time, the newest list wins', () => {
  it('asks at once when nothing is under way, and keeps the answer', () => {
    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    expect(c.sent).toEqual([{ files: ['/v/a.mp4', '/v/b.mp4'], dir: '/out' }])
    expect(currentCheck(c.state)).toBe(null)
    c.answer(c.sent[0], { answer: answerFor('lossless') })
    expect(currentCheck(c.state)).toMatchObject({ route: 'lossless' })
  })

  it('holds a newer list while a check is under way, drops the stale answer and asks for the newest', () => {
    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    c.want(['/v/b.mp4', '/v/a.mp4'])
    c.want(['/v/b.mp4', '/v/a.mp4', '/v/c.mp4'])
    expect(c.sent).toHaveLength(1)
    c.answer(c.sent[0], { answer: answerFor('lossless', 'old') })
    expect(currentCheck(c.state)).toBe(null)
    expect(shownCheck(c.state)).toEqual({ view: null, stale: true })
    expect(c.sent[1]).toEqual({ files: ['/v/b.mp4', '/v/a.mp4', '/v/c.mp4'], dir: '/out' })
    c.answer(c.sent[1], { answer: answerFor('convert', 'new') })
    expect(currentCheck(c.state)).toMatchObject({ route: 'convert', output: '/out/new_合并_20250101.mp4' })
    expect(c.sent).toHaveLength(2)
  })

  it('shows the last answer as stale while a newer one is asked', () => {
    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    c.answer(c.sent[0], { answer: answerFor('lossless') })
    c.want(['/v/a.mp4', '/v/b.mp4'], '/elsewhere')
    expect(shownCheck(c.state)).toMatchObject({ view: { route: 'lossless' }, stale: true })
    expect(c.sent[1].dir).toBe('/elsewhere')
  })

  it('asks nothing again for a list already answered, even after a detour under way', () => {
    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    c.answer(c.sent[0], { answer: answerFor('lossless') })
    c.want(['/v/a.mp4', '/v/b.mp4'])
    expect(c.sent).toHaveLength(1)
    c.want(['/v/b.mp4', '/v/a.mp4'])
    c.want(['/v/a.mp4', '/v/b.mp4'])
    c.answer(c.sent[1], { answer: answerFor('impossible') })
    expect(c.sent).toHaveLength(2)
    expect(currentCheck(c.state)).toMatchObject({ route: 'lossless' })
  })

  it('asks an answered list again when told to, and keeps using its answer meanwhile', () => {
    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    c.answer(c.sent[0], { answer: answerFor('lossless', 'yesterday') })
    c.want(['/v/a.mp4', '/v/b.mp4'], '/out', { again: true })
    expect(c.sent).toHaveLength(2)
    expect(currentCheck(c.state)).toMatchObject({ output: '/out/yesterday_合并_20250101.mp4' })
    c.want(['/v/a.mp4', '/v/b.mp4'], '/out', { again: true })
    expect(c.sent).toHaveLength(2) // one under way is enough
    c.answer(c.sent[1], { answer: answerFor('lossless', 'today') })
    expect(currentCheck(c.state)).toMatchObject({ output: '/out/today_合并_20250101.mp4' })
  })

  it('forgets everything when the list empties, and a late answer then asks nothing', () => {
    const c = checker()
    c.want(['/v/a.mp4'])
    c.want([])
    c.answer(c.sent[0], { answer: answerFor('lossless') })
    expect(c.sent).toHaveLength(1)
    expect(shownCheck(c.state)).toEqual({ view: null, stale: false })
  })

  it('keeps a failure of the newest check as its error', () => {
    const c = checker()
    c.want(['/v/a.mp4'])
    c.answer(c.sent[0], { error: 'unknown command' })
    expect([currentCheck(c.state), c.state.error]).toEqual([null, 'unknown command'])
    c.want(['/v/a.mp4', '/v/b.mp4'])
    c.answer(c.sent[1], { answer: 'not an answer' })
    expect(c.state.error).toBe('无法读取检查结果')
  })
})

describe('mergePlan', () => {
  const answered = (outcome) => {
    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    c.answer(c.sent[0], outcome)
    return c.state
  }
  const idle = { empty: false, busy: false }

  it.each([
    ['lossless', [], { text: '开始合并', disabled: false, convert: false, summary: '可以无损合并', tone: 'success' }],
    [
      'convert',
      [{ kind: 'convert', file: 'b.mp4', fields: ['size'] }],
      { text: '转换后合并', disabled: false, convert: true, summary: '需要先转换 1 个文件：b.mp4（分辨率不同）', tone: 'warning' },
    ],
    [
      'impossible',
      [{ kind: 'noPicture', file: 'b.mp4' }],
      { text: '开始合并', disabled: true, convert: false, summary: '无法合并：b.mp4 没有画面', tone: 'danger' },
    ],
  ])('the route %s sets the start button and the plan line', (route, findings, plan) => {
    expect(mergePlan(answered({ answer: answerFor(route, 'a', findings) }), idle)).toEqual(plan)
  })

  it('waits for the check of the newest list before a start', () => {
    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    expect(mergePlan(c.state, idle)).toMatchObject({ disabled: true, summary: '正在检查…', convert: false })
  })

  it('leaves the merge possible, without converting, when the check failed', () => {
    expect(mergePlan(answered({ error: 'unknown command' }), idle)).toEqual({
      text: '开始合并', disabled: false, convert: false, summary: '检查失败：unknown command', tone: 'warning',
    })
  })

  it.each([
    ['an empty list', { empty: true, busy: false }, true],
    ['a running merge', { empty: false, busy: true }, false],
  ])('says nothing for %s', (_, flags, disabled) => {
    const state = answered({ answer: answerFor('impossible') })
    expect(mergePlan(state, flags)).toEqual({ text: '开始合并', disabled, convert: false, summary: '', tone: '' })
  })
})

describe('where the result goes', () => {
  const view = readCheckAnswer({ route: 'lossless', findings: [], output: '/home/u/Videos/a_合并_20250101.mp4', files: [] })

  it.each([
    ['', '保存到：/home/u/Videos', '/home/u/Videos'],
    ['./', '保存到：/home/u/Videos', '/home/u/Videos'],
    ['out', '保存到：/home/u/Videos', '/home/u/Videos'],
    ['/home/u/Videos', '', '/home/u/Videos'],
    ['/mnt/x', '', '/mnt/x'],
  ])('the field %j hints %j and opens %s', (dir, hint, opened) => {
    expect(saveHint(dir, view)).toBe(hint)
    expect(folderToOpen(dir, view)).toBe(opened)
  })

  it('without an answer the field is all there is', () => {
    expect([saveHint('./', null), folderToOpen('./', null)]).toEqual(['', './'])
  })

  it('after a merge emptied the list, the last result\'s folder opens', () => {
    expect(folderToOpen('./', null, '/home/u/Videos/a_合并_20250101.mp4')).toBe('/home/u/Videos')
    expect(folderToOpen('/mnt/x', null, '/home/u/Videos/a_合并_20250101.mp4')).toBe('/mnt/x')
  })
})

describe('checkRequest', () => {
  it('lists the paths in row order with the folder field as it stands', () => {
    expect(checkRequest([{ filepath: '/v/b.mp4' }, { filepath: '/v/a.mp4' }], './')).toEqual({
      files: ['/v/b.mp4', '/v/a.mp4'], dir: './',
    })
    expect(checkRequest([], '/out')).toBe(null)
  })
})

describe('checkOutcome', () => {
  const answer = answerFor('lossless')
  it.each([
    ['a result', { code: 200, message: 'success' }, answer, { answer }],
    ['a failure with its message', { code: 500, message: '内部错误: bad' }, undefined, { error: '内部错误: bad' }],
    ['a command nobody answers', { code: 0, message: 'success' }, undefined, { error: '没有得到检查结果' }],
    ['a 200 reply without a result', { code: 200, message: 'success' }, undefined, { error: '没有得到检查结果' }],
    ['no reply', undefined, undefined, { error: '没有得到检查结果' }],
  ])('reads %s', (_, reply, result, outcome) => {
    expect(checkOutcome(reply, result)).toEqual(outcome)
  })
})

describe('the merge page texts in English', () => {
  afterEach(() => setTranslateLanguage('zh-CN'))
  const stream = (kind, language, index) => ({ index, kind, codec: kind === 'audio' ? 'aac' : 'subrip', language })
  const idle = { empty: false, busy: false }

  it.each([
    [{ streams: [stream('audio', 'chi', 1), stream('audio', 'eng', 2), stream('subtitle', 'chi', 3), stream('subtitle', 'eng', 4)] },
      '2 sound tracks (zh, en), 2 subtitles', '2 sound tracks (zh, en), 2 subtitles (zh, en)'],
    [{ streams: [stream('audio', '', 1), stream('subtitle', 'eng', 2)] }, '1 sound track, 1 subtitle', '1 sound track, 1 subtitle (en)'],
    [{}, 'No sound tracks', 'No sound tracks'],
  ])('%# reads %s', (fileFacts, shown, title) => {
    setTranslateLanguage('en')
    expect(trackListText(fileFacts)).toEqual({ text: shown, title })
  })

  it('names the cells, the start button and the plan line', () => {
    setTranslateLanguage('en')
    expect([channelsText(1), channelsText(2), channelsText(6), audioCodecName('pcm_s24le')])
      .toEqual(['mono', 'stereo', '6 channels', 'PCM 24-bit'])
    const row = checkRow({ filepath: '/v/a.mp3', facts: { container: 'mp3', audio: null, video: null, streams: [] } })
    expect(row.cells.filter((c) => ['videoCodec', 'audioCodec'].includes(c.key)).map((c) => c.text)).toEqual(['No picture', 'No sound'])
    expect(checkRow({ filepath: '/v/b.mp4' }).error).toBe('Cannot read the media information')

    const c = checker()
    c.want(['/v/a.mp4', '/v/b.mp4'])
    expect(mergePlan(c.state, idle)).toMatchObject({ text: 'Start merging', disabled: true, summary: 'Checking…' })
    c.answer(c.sent[0], { answer: answerFor('convert', 'x') })
    expect(mergePlan(c.state, idle)).toMatchObject({ text: 'Convert, then merge', convert: true })
    const failed = checker()
    failed.want(['/v/a.mp4'])
    failed.answer(failed.sent[0], { error: 'unknown command' })
    expect(mergePlan(failed.state, idle)).toMatchObject({ text: 'Start merging', summary: 'The check failed: unknown command' })
    expect(checkOutcome({ code: 500 }, undefined)).toEqual({ error: 'No check result came' })
    expect(saveHint('./', { folder: '/home/u/out' })).toBe('Saves to: /home/u/out')
  })
})

// The native check sends what it found by kind with its values; the plan
// line is worded here, in Chinese exactly as the native side words its own
// refusals, and in English.
describe('the plan line from the findings', () => {
  afterEach(() => setTranslateLanguage('zh-CN'))
  const missing = (stream, language) => ({ kind: 'missingTrack', file: 'b.mkv', track: 2, stream, language })

  it.each([
    [
      'impossible',
      [{ kind: 'noSound', file: 'b.mp3' }, { kind: 'pictureFirstLacks', file: 'c.mp4' }],
      '无法合并：b.mp3 没有声音；c.mp4 有画面而第一个文件没有',
      'Cannot merge: b.mp3 has no sound; c.mp4 has a picture and the first file has none',
    ],
    [
      'impossible',
      [{ kind: 'unreadable', file: 'a.mp4', reason: '不是媒体文件' }, { kind: 'unreadable', file: 'b.mp4', reason: 'x' }],
      '无法合并：无法读取 a.mp4（不是媒体文件）；b.mp4（x）',
      'Cannot merge: cannot read a.mp4 (不是媒体文件); b.mp4 (x)',
    ],
    ['impossible', [{ kind: 'noFiles' }], '无法合并：没有要合并的视频', 'Cannot merge: no videos to merge'],
    ['lossless', [], '可以无损合并', 'Can be merged losslessly'],
    [
      'lossless',
      [{ kind: 'soundConverted', file: 'b.mp4', fields: ['sampleRate', 'channels'] }, { kind: 'soundConverted', file: 'c.mkv', fields: [] }],
      '可以合并，声音将转换：b.mp4（采样率、声道不同）；c.mkv（结果无法保存其声音）',
      'Can be merged, the sound converted for b.mp4 (differs in sample rate, channels); c.mkv (the result cannot hold its sound)',
    ],
    [
      'convert',
      [
        { kind: 'convert', file: 'b.mp4', fields: ['size', 'frameRate'] },
        { kind: 'convert', file: 'c.mp4', fields: ['videoCodec'] },
        { kind: 'soundConverted', file: 'c.mp4', fields: ['audioCodec'] },
      ],
      '需要先转换 2 个文件：b.mp4（分辨率、帧率不同）；c.mp4（视频编码不同）；声音将转换：c.mp4（音频编码不同）',
      '2 files must be converted first: b.mp4 (differs in resolution, frame rate); c.mp4 (differs in video codec); the sound converted for c.mp4 (differs in audio codec)',
    ],
    [
      'lossless',
      [{ kind: 'soundEncoded' }, { kind: 'silence', file: 'b.mp4' }, { kind: 'silence', file: 'c.mp4' }, { kind: 'chaptersDropped', extension: 'mp3' }],
      '画面可以无损合并，声音将重新编码一次；b.mp4 没有声音，将以静音填充；c.mp4 没有声音，将以静音填充。注意：mp3 文件不能保存章节，章节将略去',
      'The picture can be merged losslessly, the sound is re-encoded once; b.mp4 has no sound: it gets silence; c.mp4 has no sound: it gets silence. '
        + 'Note: mp3 files cannot hold chapters: the chapters are left out',
    ],
    [
      'convert',
      [{ kind: 'convert', file: 'b.mp4', fields: ['pixelFormat'] }],
      '需要先转换 1 个文件：b.mp4（像素格式不同）',
      '1 file must be converted first: b.mp4 (differs in pixel format)',
    ],
    [
      'lossless',
      [
        { kind: 'imageSubtitle', track: 2, stream: 'subtitle', language: 'eng' },
        missing('audio', 'chi'),
        missing('subtitle', ''),
      ],
      '可以无损合并。注意：第 2 条字幕（eng）是图像字幕，MP4 不能保存；b.mkv 没有音轨（chi）与第一个文件的第 2 条音轨对应，结果将不含这条音轨；'
        + 'b.mkv 没有字幕与第一个文件的第 2 条字幕对应，结果将不含这条字幕',
      'Can be merged losslessly. Note: subtitle 2 (eng) is a picture subtitle, which MP4 cannot hold; '
        + 'b.mkv has no sound track (chi) to match sound track 2 of the first file: the result will not hold that track; '
        + 'b.mkv has no subtitle to match subtitle 2 of the first file: the result will not hold that subtitle',
    ],
    [
      'lossless',
      [{ kind: 'soundFileSubtitles', track: 1, stream: 'subtitle', language: '' }, { kind: 'chaptersDropped', extension: 'mp3' }],
      '可以无损合并。注意：第 1 条字幕：声音文件不能保存字幕；mp3 文件不能保存章节，章节将略去',
      'Can be merged losslessly. Note: subtitle 1: a sound file cannot hold subtitles; mp3 files cannot hold chapters: the chapters are left out',
    ],
  ])('%s %j', (route, findings, zh, en) => {
    const view = readCheckAnswer({ route, findings, output: '/o/a.mp4', files: [] })
    expect(checkSummary(view)).toBe(zh)
    setTranslateLanguage('en')
    expect(checkSummary(view)).toBe(en)
  })

  it('words every kind the wire lists in both languages, each a kind the native check sends', () => {
    const native = ['merge_plan.cpp', 'videos.cpp']
      .map((name) => readFileSync(join(process.cwd(), '..', 'src', 'media', 'merge', name), 'utf8')).join('\n')
    const kinds = Object.keys(WIRE.mergeFindings)
    expect(kinds.length).toBeGreaterThan(10)
    for (const kind of kinds) {
      expect(native, kind).toContain(`"${kind}"`)
      expect(['problem', 'convert', 'sound', 'encode', 'silence', 'loss'], kind).toContain(WIRE.mergeFindings[kind].part)
      const finding = { kind, file: 'f', track: 1, stream: 'audio', fields: ['size'], extension: 'mp3' }
      for (const language of ['zh-CN', 'en']) {
        setTranslateLanguage(language)
        expect(findingText(finding), `${kind} ${language}`).not.toMatch(/mergeFindings|\{/)
      }
    }
  })
})

// The check's channel cell and the facts' lines name channels from one table.
describe('channels', () => {
  afterEach(() => setTranslateLanguage('zh-CN'))

  it.each(['zh-CN', 'en'])('read in %s as the facts name their layouts', (language) => {
    setTranslateLanguage(language)
    for (const [count, layout] of [[1, 'mono'], [2, 'stereo']]) {
      expect(formatChannels(count, layout)).toContain(channelsText(count))
    }
    expect(channelsText(6)).toBe(formatChannels(6, ''))
    const source = readFileSync(join(process.cwd(), 'src', 'lib', 'mergeCheck.js'), 'utf8')
    expect(source).not.toMatch(/videoInfo\.(mono|stereo)/)
  })
})
