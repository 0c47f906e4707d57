import { describe, expect, it } from 'vitest'
import { fileNameOf, formatPieceLength, piecesView } from '../results.js'

describe('fileNameOf', () => {
  it.each([
    ['/v/film.mkv', 'film.mkv'],
    ['/v/x.mp4/film (2).mkv', 'film (2).mkv'],
    ['film.mkv', 'film.mkv'],
    ['', ''],
    [undefined, ''],
  ])('%s -> %s', (path, name) => {
    expect(fileNameOf(path)).toBe(name)
  })
})

describe('formatPieceLength', () => {
  it.each([
    [600, '00:10:00'],
    [599.6, '00:10:00'],
    [2.02, '00:00:02'],
    [0.7, '00:00:01'],
    [0.3, '不到 1 秒'],
    [0, '00:00:00'],
    [3725.2, '01:02:05'],
  ])('%s seconds -> %s', (seconds, text) => {
    expect(formatPieceLength(seconds)).toBe(text)
  })
})

describe('piecesView', () => {
  const pieces = [
    { path: '/v/six_分割_000.mp4', seconds: 2.02 },
    { path: '/v/six_分割_001.mp4', seconds: 2 },
    { path: '/v/six_分割_002.mp4', seconds: 1.98 },
    { path: '/v/six_分割_003.mp4', seconds: 0.2 },
  ]
  it('lists the first pieces with their names and lengths and counts the rest', () => {
    expect(piecesView(pieces)).toEqual({
      count: 4,
      label: '共 4 段',
      items: [
        { name: 'six_分割_000.mp4', path: '/v/six_分割_000.mp4', length: '00:00:02' },
        { name: 'six_分割_001.mp4', path: '/v/six_分割_001.mp4', length: '00:00:02' },
        { name: 'six_分割_002.mp4', path: '/v/six_分割_002.mp4', length: '00:00:02' },
      ],
      more: 1,
    })
  })
  it('lists them all when asked', () => {
    const view = piecesView(pieces, Infinity)
    expect(view.items.map((item) => item.length)).toEqual(['00:00:02', '00:00:02', '00:00:02', '不到 1 秒'])
    expect(view.more).toBe(0)
  })
  it.each([[undefined], [[]], [[{ seconds: 3 }]]])('has nothing to list for %j', (given) => {
    expect(piecesView(given)).toEqual({ count: 0, label: '共 0 段', items: [], more: 0 })
  })
})
