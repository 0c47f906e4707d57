import { describe, expect, it } from 'vitest'
import { parseProgressText } from '../progress.js'

describe('parseProgressText', () => {
  it.each([
    ['ABC:::30,120', 'ABC', 30, 120, 25],
    ['ABC:::1,100', 'ABC', 1, 100, 1],
    ['ABC:::50,100', 'ABC', 50, 100, 50],
    ['ABC:::150,100', 'ABC', 150, 100, 150],
    ['MergeVideo:::50,200', 'MergeVideo', 50, 200, 25],
  ])('%s is progress', (text, id, current, total, percent) => {
    expect(parseProgressText(text)).toEqual({ id, done: false, current, total, percent })
  })

  it.each([
    ['ABC:::successful,/Users/x/a b.mp4', 'ABC', '/Users/x/a b.mp4'],
    ['ABC:::successful,/v/film (2).mkv', 'ABC', '/v/film (2).mkv'],
    ['ABC:::successful,/v/a,b.mkv', 'ABC', '/v/a,b.mkv'],
    ['ABC:::successful,C:\\\\v\\\\a.mp4', 'ABC', 'C:\\v\\a.mp4'],
  ])('%s is a success with the real output path', (text, id, output) => {
    expect(parseProgressText(text)).toEqual({ id, done: true, output })
  })

  it.each([
    ['no separator'],
    ['ABC:::'],
    ['ABC:::x,y'],
    ['ABC:::5,0'],
    [undefined],
  ])('%s is not a progress text', (text) => {
    expect(parseProgressText(text)).toBeNull()
  })
})
