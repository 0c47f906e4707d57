import { describe, expect, it } from 'vitest'
import { dropMark } from '../rowDrag.js'

describe('the marks of rows while one is dragged', () => {
  it.each([
    // name, index, from, at, mark
    ['nothing dragged', 2, null, null, ''],
    ['the dragged row itself', 2, 2, 4, 'dragged'],
    ['a row moved up to: the line above it', 1, 3, 1, 'before'],
    ['a row moved down to: the line below it', 4, 1, 4, 'after'],
    ['a row not pointed at', 0, 1, 4, ''],
    ['the row dragged and pointed at: no line', 3, 3, 3, 'dragged'],
  ])('%s', (_, index, from, at, mark) => {
    expect(dropMark(index, from, at)).toBe(mark)
  })
})
