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
    expect(parseProgressText(text)).toEqual({
      id, done: false, current, total, percent, position: current, length: total, run: null, speed: null,
    })
  })

  it.each([
    ['ABC:::3,20,at=3.831,of=20.040,run=1.25,speed=7.58', 3, 20, 3.831, 20.04, 1.25, 7.58],
    ['ABC:::3,20,at=3.831,of=20.040,run=1.25', 3, 20, 3.831, 20.04, 1.25, null],
    ['ABC:::0,20,at=0.000,of=0.000,speed=N/A', 0, 20, 0, 20, null, null],
    ['ABC:::3,20,later=1,at=,of=x', 3, 20, 3, 20, null, null],
  ])('%s carries the figures after current and total', (text, current, total, position, length, run, speed) => {
    expect(parseProgressText(text)).toMatchObject({ id: 'ABC', current, total, position, length, run, speed })
    expect(parseProgressText(text).percent).toBeCloseTo((current / total) * 100)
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
