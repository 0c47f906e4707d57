// Which rows of a long list are worth rendering: the list lays out only the
// rows in view and a few on either side, and stands in for the others with
// their heights. Rows differ in height (an error's details, a page's extra
// lines), so each row's height is the one measured when it was last shown,
// or an estimate until then.

/**
 * Offsets of the rows' tops from the list's top, with the list's whole
 * height after the last: keys.length + 1 numbers. heightOf(key) gives a
 * row's height.
 */
export function rowOffsets(keys, heightOf) {
  const offsets = new Float64Array(keys.length + 1)
  for (let i = 0; i < keys.length; i++) offsets[i + 1] = offsets[i] + heightOf(keys[i])
  return offsets
}

/** The index of the row holding the position y (clamped to the rows there are). */
export function rowAt(offsets, y) {
  const count = offsets.length - 1
  if (count <= 0) return 0
  // The last row whose top is at or above y.
  let low = 0
  let high = count - 1
  while (low < high) {
    const middle = (low + high + 1) >> 1
    if (offsets[middle] <= y) low = middle
    else high = middle - 1
  }
  return low
}

/**
 * The rows to render for a view of `height` pixels from `top`, and `spare`
 * more on either side so that a scroll shows rows already laid out:
 * { start, end }, end excluded.
 */
export function visibleRows(offsets, top, height, spare) {
  const count = offsets.length - 1
  if (count <= 0) return { start: 0, end: 0 }
  const first = rowAt(offsets, Math.max(0, top))
  // A view not measured yet (height 0) still shows a first screen of rows.
  const last = rowAt(offsets, Math.max(0, top) + Math.max(height, 1) - 0.5)
  return { start: Math.max(0, first - spare), end: Math.min(count, last + 1 + spare) }
}

/**
 * Heights measured by key, and the estimate for rows never shown: the mean
 * of the measured ones, so the list's whole height is close to the truth.
 */
export function createRowHeights(estimate) {
  const measured = new Map()
  let sum = 0
  const meanOrEstimate = () => (measured.size ? sum / measured.size : estimate)
  return {
    /**
     * Notes a measured height; true when it changes a height the list lays
     * out: the row's own, or the estimate of the rows not measured yet. A
     * row measured as it was estimated changes nothing. A row not laid out
     * (its page hidden) measures nothing and is not noted.
     */
    note(key, height) {
      if (!(height > 0)) return false
      const old = measured.get(key)
      if (old === height) return false
      const meanBefore = meanOrEstimate()
      sum += height - (old ?? 0)
      measured.set(key, height)
      return height !== (old ?? meanBefore) || meanOrEstimate() !== meanBefore
    },
    /** Forgets the rows whose keys are not in `keys` (removed rows). */
    keep(keys) {
      const kept = new Set(keys)
      for (const [key, height] of measured) {
        if (kept.has(key)) continue
        measured.delete(key)
        sum -= height
      }
    },
    estimate: meanOrEstimate,
    heightOf: (key) => measured.get(key) ?? meanOrEstimate(),
  }
}

/**
 * The scroll position that brings the row at `index` whole into a view of
 * `height` pixels whose top is at `top`, or `top` itself when it is in view.
 */
export function scrollToShow(offsets, index, top, height) {
  const rowTop = offsets[index]
  const rowBottom = offsets[index + 1]
  if (rowTop === undefined || rowBottom === undefined) return top
  if (rowTop < top) return rowTop
  if (rowBottom > top + height) return Math.min(rowTop, rowBottom - height)
  return top
}
