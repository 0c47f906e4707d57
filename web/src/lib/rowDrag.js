// Moving a row by dragging its handle: what each row shows meanwhile.

/**
 * The mark of the row at `index` while the row at `from` is dragged over the
 * row at `at`: 'dragged' for the row itself, and a line where it will land,
 * 'before' a row it moves up to or 'after' one it moves down to; '' otherwise.
 */
export function dropMark(index, from, at) {
  if (from === null || from === undefined) return ''
  if (index === from) return 'dragged'
  if (index !== at) return ''
  return index < from ? 'before' : 'after'
}
