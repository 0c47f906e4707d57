// What a finished row shows of its result: the result file's name, and for a
// split the number of pieces with each one's name and length.
import { formatDuration } from './format.js'
import { translate } from '../i18n/translate.js'

/** How many pieces a row lists before "展开" shows the rest. */
export const PIECES_SHOWN = 3

/** The file name of a path (the text after its last "/"). */
export function fileNameOf(path) {
  const text = String(path ?? '')
  return text.slice(text.lastIndexOf('/') + 1)
}

/** A piece's real length as hh:mm:ss, to the nearest second; "不到 1 秒" below that. */
export function formatPieceLength(seconds) {
  const value = Number(seconds) || 0
  if (value > 0 && value < 0.5) return translate('batch.underASecond')
  return formatDuration(Math.round(value))
}

/**
 * A split row's pieces as listed: {count, label, items: [{name, path,
 * length}], more}; `shown` items at most, `more` says how many are left out.
 */
export function piecesView(pieces, shown = PIECES_SHOWN) {
  const list = Array.isArray(pieces) ? pieces.filter((piece) => piece?.path) : []
  const items = list.slice(0, shown).map((piece) => ({
    name: fileNameOf(piece.path),
    path: piece.path,
    length: formatPieceLength(piece.seconds),
  }))
  return { count: list.length, label: translate('batch.pieces', { count: list.length }), items, more: list.length - items.length }
}
