import { describe, expect, it } from 'vitest'
import { createRowHeights, rowAt, rowOffsets, scrollToShow, visibleRows } from '../virtualRows.js'

// Rows a, b, c, … of the given heights.
const offsetsOf = (...heights) => rowOffsets(heights.map((_, i) => String(i)), (key) => heights[Number(key)])

describe('the offsets of rows', () => {
  it('adds the heights up, ending with the whole height', () => {
    expect([...offsetsOf(10, 20, 30)]).toEqual([0, 10, 30, 60])
  })
  it('is one zero for no rows', () => {
    expect([...offsetsOf()]).toEqual([0])
  })
})

describe('the row at a position', () => {
  const offsets = offsetsOf(10, 20, 30)
  it.each([
    [0, 0],
    [9.9, 0],
    [10, 1],
    [29, 1],
    [30, 2],
    [59, 2],
    // Past either end: the nearest row.
    [500, 2],
    [-5, 0],
  ])('at %d is row %d', (y, index) => {
    expect(rowAt(offsets, y)).toBe(index)
  })
})

describe('the rows to render', () => {
  // 1000 rows of 80 pixels.
  const offsets = offsetsOf(...Array(1000).fill(80))
  it.each([
    // name, top, view height, spare, expected
    ['the first screen', 0, 520, 0, { start: 0, end: 7 }],
    ['the first screen and spare rows below it', 0, 520, 3, { start: 0, end: 10 }],
    ['a view in the middle, spare rows on both sides', 8000, 520, 3, { start: 97, end: 110 }],
    ['a view ending on a row boundary does not take the next row', 8000, 480, 0, { start: 100, end: 106 }],
    ['the end of the list', 79480, 520, 3, { start: 990, end: 1000 }],
    ['a view scrolled past the end (rows were removed)', 200000, 520, 3, { start: 996, end: 1000 }],
    ['a view not measured yet shows the first row and the spare ones', 0, 0, 3, { start: 0, end: 4 }],
  ])('%s', (_, top, height, spare, expected) => {
    expect(visibleRows(offsets, top, height, spare)).toEqual(expected)
  })

  it('is nothing for no rows', () => {
    expect(visibleRows(offsetsOf(), 0, 520, 3)).toEqual({ start: 0, end: 0 })
  })

  it('follows rows of different heights', () => {
    // A tall row (an error's details) at index 1.
    const mixed = offsetsOf(80, 300, 80, 80, 80)
    expect(visibleRows(mixed, 100, 200, 0)).toEqual({ start: 1, end: 2 })
    expect(visibleRows(mixed, 100, 300, 0)).toEqual({ start: 1, end: 3 })
  })
})

describe('the heights of rows', () => {
  it('estimates rows never shown, then the mean of the measured ones', () => {
    const heights = createRowHeights(77)
    expect(heights.heightOf('a')).toBe(77)
    heights.note('a', 80)
    heights.note('b', 100)
    expect(heights.heightOf('a')).toBe(80)
    expect(heights.heightOf('never shown')).toBe(90)
  })

  it('tells whether a measure changed a height the list lays out', () => {
    const heights = createRowHeights(77)
    expect(heights.note('a', 80)).toBe(true)
    expect(heights.note('a', 80)).toBe(false)
    // Measured as estimated (the mean so far): nothing moves.
    expect(heights.note('b', 80)).toBe(false)
    expect(heights.note('a', 120)).toBe(true)
    expect(heights.heightOf('a')).toBe(120)
    expect(heights.estimate()).toBe(100)
    // The row's height is the estimate, but the estimate of the others moves.
    expect(heights.note('c', 100)).toBe(false)
    expect(heights.note('d', 140)).toBe(true)
  })

  it('takes no height from a row that was not laid out', () => {
    const heights = createRowHeights(77)
    heights.note('a', 80)
    expect(heights.note('a', 0)).toBe(false)
    expect(heights.heightOf('a')).toBe(80)
    expect(heights.note('b', 0)).toBe(false)
    expect(heights.estimate()).toBe(80)
  })

  it('forgets removed rows, and their part in the estimate', () => {
    const heights = createRowHeights(77)
    heights.note('a', 80)
    heights.note('b', 200)
    heights.keep(['a', 'c'])
    expect(heights.heightOf('b')).toBe(80)
    expect(heights.estimate()).toBe(80)
    heights.keep([])
    expect(heights.estimate()).toBe(77)
  })
})

describe('scrolling a row into view', () => {
  const offsets = offsetsOf(...Array(20).fill(80))
  it.each([
    ['a row in view stays put', 3, 100, 400, 100],
    ['a row above the view comes to its top', 0, 100, 400, 0],
    ['a row below the view comes to its bottom', 10, 100, 400, 480],
    ['a row taller than the view shows its top', 10, 100, 50, 800],
    ['an index past the end leaves the view as it is', 25, 100, 400, 100],
  ])('%s', (_, index, top, height, expected) => {
    expect(scrollToShow(offsets, index, top, height)).toBe(expected)
  })
})
