import { describe, expect, it } from 'vitest'
import {
  FORMATS, SPLIT_INTERVAL_REFUSED, firstFormatFor, formatChoices, isFormatDisabled, mergeRequest, patternLiteral,
  splitExtension, splitIntervalProblem, splitOutputPattern,
} from '../jobs.js'
import { transcodeOutputPath } from '../conversion.js'
import { changeOutputPath } from '../change.js'
import { cutOutputPath, splitCommand } from '../cuts.js'

describe('conversion', () => {
  it('lists the formats in menu order', () => {
    expect(FORMATS.map((f) => f.id)).toEqual(['mp4', 'flv', 'ts', 'mkv', 'mov', 'wmv', 'm4a', 'mp3'])
    expect(FORMATS.map((f) => f.label)).toEqual([
      'MP4格式', 'FLV格式', 'TS格式', 'MKV格式', 'Mov格式', 'WMV格式', 'M4A格式', 'MP3格式',
    ])
  })

  it.each([
    ['clip.mp4', 'mp4', true],
    ['clip.mp4', 'mkv', false],
    ['film.mov.mp4', 'mov', true],
    ['film.mov.mp4', 'mp4', true],
    ['film.ts', 'ts', true],
    ['film.mts', 'ts', false],
    ['film.mp4', 'mp3', false],
  ])('a row of %s may not pick %s: %s', (filename, format, disabled) => {
    expect(isFormatDisabled(filename, format)).toBe(disabled)
  })

  it("offers every format in order, the file's own disabled, each named for tests", () => {
    const choices = formatChoices('film.mov')
    expect(choices.map((choice) => choice.value)).toEqual(FORMATS.map((format) => format.id))
    expect(choices.filter((choice) => choice.disabled).map((choice) => choice.value)).toEqual(['mov'])
    expect(choices.find((choice) => choice.value === 'mkv')).toEqual({ value: 'mkv', label: 'MKV格式', disabled: false, test: 'format-mkv' })
  })
})

describe('output names', () => {
  it.each([
    ['/v/film.mp4', '/v/film', '.mp4'],
    ['/v/a.b.c.flv', '/v/a.b.c', '.flv'],
    ['my.dir/video', 'my.dir/video', ''],
    ['/v/x.mp4/film', '/v/x.mp4/film', ''],
    ['/v/.hidden', '/v/.hidden', ''],
    ['/v/.hidden.mkv', '/v/.hidden', '.mkv'],
    ['video', 'video', ''],
    ['.mp4', '.mp4', ''],
    ['/v/a%d.mp4', '/v/a%d', '.mp4'],
  ])('%s splits into %j and %j', (path, stem, ext) => {
    expect(splitExtension(path)).toEqual([stem, ext])
  })

  // Every builder a verb runs through, for files in folders whose names hold
  // a dot: the result is named after the file, never after its folder.
  const exactSplit = (path) => splitCommand({ id: 1, filepath: path, sec: 5, mode: 'exact' })[2].output
  const fastSplit = (path) => splitCommand({ id: 1, filepath: path, sec: 5, mode: 'fast' })[2].output
  it.each([
    ['convert', (path) => transcodeOutputPath(path, 'mkv'), ['my.dir/video.mkv', 'my.dir/video.mkv', '/v/x.mp4/.clip.mkv']],
    ['fast split', fastSplit,
      ['my.dir/video_分割_%3d.mp4', 'my.dir/video_分割_%3d', '/v/x.mp4/.clip_分割_%3d']],
    ['exact split', exactSplit, ['my.dir/video_分割_%3d.mp4', 'my.dir/video_分割_%3d', '/v/x.mp4/.clip_分割_%3d']],
    ['cut', (path) => cutOutputPath(path, 1, 2),
      ['my.dir/video_截取_1-2.mp4', 'my.dir/video_截取_1-2', '/v/x.mp4/.clip_截取_1-2']],
    ['rotate', (path) => changeOutputPath('rotate', path, { rotate: 90 }),
      ['my.dir/video_旋转90.mp4', 'my.dir/video_旋转90', '/v/x.mp4/.clip_旋转90']],
    ['gif', (path) => changeOutputPath('gif', path, {}), ['my.dir/video.gif', 'my.dir/video.gif', '/v/x.mp4/.clip.gif']],
  ])('%s names the result after the file, not its folder', (_, build, expected) => {
    expect(['my.dir/video.mp4', 'my.dir/video', '/v/x.mp4/.clip'].map(build)).toEqual(expected)
  })

  it.each([
    ['a%d.mp4', 'a%%d_分割_%3d.mp4'],
    ['100%.mp4', '100%%_分割_%3d.mp4'],
    ['%s %% x.mp4', '%%s %%%% x_分割_%3d.mp4'],
    ['/v/50%/clip.m%p4', '/v/50%%/clip_分割_%3d.m%%p4'],
  ])('the pattern of %s doubles each of its percent signs: %s', (path, pattern) => {
    expect(splitOutputPattern(path)).toBe(pattern)
    expect(splitCommand({ id: 1, filepath: path, sec: 5, mode: 'fast' })[2].output).toBe(pattern)
    expect(splitCommand({ id: 1, filepath: path, sec: 5, mode: 'exact' })[2].output).toBe(pattern)
  })

  it.each([
    ['a%d.mp4', 'a%d.mkv'],
    ['100%.mp4', '100%.mkv'],
  ])('a single result keeps the name as it is: %s to %s', (path, output) => {
    expect(transcodeOutputPath(path, 'mkv')).toBe(output)
    expect(cutOutputPath(path, 1, 2)).toBe(output.replace('.mkv', '_截取_1-2.mp4'))
  })

  it('writes every percent sign of a text twice and changes nothing else', () => {
    expect(patternLiteral('a%d 100% %%.mp4')).toBe('a%%d 100%% %%%%.mp4')
    expect(patternLiteral('plain.mp4')).toBe('plain.mp4')
  })
})

describe('splitting', () => {
  it.each([
    ['/v/film.mp4', '/v/film_分割_%3d.mp4'],
    ['/v/x.mkv/clip.mov', '/v/x.mkv/clip_分割_%3d.mov'],
  ])('%s -> pieces named %s', (input, pattern) => {
    expect(splitOutputPattern(input)).toBe(pattern)
  })

  it('asks the native split for pieces of the interval, numbered beside the source, in either mode', () => {
    for (const mode of ['fast', 'exact']) {
      expect(splitCommand({ id: 3, filepath: '/v/film.mp4', sec: 600, mode })).toEqual([
        'split_video', 3, { filepath: '/v/film.mp4', sec: '600', output: '/v/film_分割_%3d.mp4', mode },
      ])
    }
  })

  it('passes a typed interval through as text', () => {
    expect(splitCommand({ id: 3, filepath: '/v/film.mp4', sec: '12.5', mode: 'fast' })[2].sec).toBe('12.5')
  })

  it.each([
    ['600', true],
    [600, true],
    ['1', true],
    ['+7', true],
    [' 60 ', true],
    ['4294967295', true],
    ['0', false],
    [0, false],
    ['000', false],
    ['-1', false],
    ['12.5', false],
    ['1e3', false],
    ['', false],
    [null, false],
    ['abc', false],
    ['4294967296', false],
  ])('the interval %j can be used: %s', (value, usable) => {
    expect(splitIntervalProblem(value)).toBe(usable ? '' : SPLIT_INTERVAL_REFUSED)
  })
})

describe('merging', () => {
  it('sends id and path of every row in list order, with the folder', () => {
    const rows = [
      { id: 'B', filepath: '/v/b.mp4', filename: 'b.mp4', data: {} },
      { id: 'A', filepath: '/v/a.mp4', filename: 'a.mp4', data: {} },
    ]
    expect(mergeRequest(rows, '/out')).toEqual({
      file: [{ id: 'B', filepath: '/v/b.mp4' }, { id: 'A', filepath: '/v/a.mp4' }],
      dir: '/out',
      convert: false,
    })
  })

  it.each([
    [true, true],
    [false, false],
    ['yes', false],
  ])('carries the agreement to convert %j as %j', (agreed, convert) => {
    expect(mergeRequest([], '/out', agreed).convert).toBe(convert)
  })
})

describe('the format a new conversion row starts on', () => {
  it.each([
    ['clip.mp4', 'flv'],
    ['clip.MKV', 'mp4'],
    ['film.mp4.flv', 'ts'],
    ['song.mp3', 'mp4'],
  ])('%s starts on %s, never its own', (filename, format) => {
    expect(firstFormatFor(filename)).toBe(format)
  })
})
