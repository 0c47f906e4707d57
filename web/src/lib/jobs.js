// Output paths of the split and merge pages, the merge request, and the
// conversion page's menu of formats.
import { translate } from '../i18n/translate.js'

const format = (id) => ({
  id,
  get label() {
    return translate(`format.${id}`)
  },
})

/** Target formats of the conversion page, in menu order; labels in the window's language. */
export const FORMATS = ['mp4', 'flv', 'ts', 'mkv', 'mov', 'wmv', 'm4a', 'mp3'].map(format)

/** A row may not pick a format whose ".id" appears anywhere in its file name. */
export function isFormatDisabled(filename, formatId) {
  return String(filename ?? '').includes(`.${formatId}`)
}

/** The first format a file may be converted to: never its own. */
export function firstFormatFor(filename) {
  return (FORMATS.find((format) => !isFormatDisabled(filename, format.id)) ?? FORMATS[0]).id
}

/** The formats a file may be converted to, as a select's options ("format-<id>" to tests). */
export function formatChoices(filename) {
  return FORMATS.map((format) => ({
    value: format.id,
    label: format.label,
    disabled: isFormatDisabled(filename, format.id),
    test: `format-${format.id}`,
  }))
}

/**
 * Splits a path into [everything before the file name's extension, the
 * extension with its "."]. Only the file name's last "." counts: one in a
 * folder's name ("my.dir/video") or the one starting a hidden name (".clip")
 * begins no extension, and such a name gets the new one added.
 */
export function splitExtension(filepath) {
  const nameStart = filepath.lastIndexOf('/') + 1
  const at = filepath.lastIndexOf('.')
  return at <= nameStart ? [filepath, ''] : [filepath.slice(0, at), filepath.slice(at)]
}

/**
 * Text as it stands in the tool's numbered pattern, where "%" starts the
 * number field: every "%" of a name written "%%".
 */
export function patternLiteral(text) {
  return text.replaceAll('%', '%%')
}

/** Why a split interval cannot be used or stored. */
export const SPLIT_INTERVAL_REFUSED = '分割间隔须为大于 0 的整数秒'

const MAX_SPLIT_SECONDS = 4294967295

/**
 * '' for an interval the pieces can be cut by (a whole number of seconds from
 * 1 up, as the settings store takes it), otherwise the reason shown to the user.
 */
export function splitIntervalProblem(value) {
  const text = String(value ?? '').trim()
  if (!/^\+?\d+$/.test(text)) return SPLIT_INTERVAL_REFUSED
  const seconds = Number(text)
  return seconds >= 1 && seconds <= MAX_SPLIT_SECONDS ? '' : SPLIT_INTERVAL_REFUSED
}

/**
 * Output pattern of the split pieces: the tool replaces %3d by the piece
 * number and reads "%%" as the name's own "%".
 */
export function splitOutputPattern(filepath) {
  const [stem, ext] = splitExtension(filepath)
  return `${patternLiteral(stem)}_分割_%3d${patternLiteral(ext)}`
}

/**
 * The "merge-video" request: all rows in list order, the save folder, and
 * whether the user agreed to convert the files that do not fit the first.
 */
export function mergeRequest(rows, dir, convert = false) {
  return {
    file: rows.map((row) => ({ id: row.id, filepath: row.filepath })),
    dir,
    convert: convert === true,
  }
}

/**
 * What "run_ffmpeg" is given for a run whose arguments were worked out from
 * the facts of its files ([{path, stamp}], the stamp each file's facts came
 * with): the job (an argument list, or {args, expect} when it says what its
 * result must hold) with those stamps, so the native side refuses the run
 * once a file has changed since. Without a stamp, the job as it is.
 */
export function plannedRun(job, files) {
  const planned = files.filter((file) => file.stamp)
  if (!planned.length) return job
  return Array.isArray(job) ? { args: job, planned } : { ...job, planned }
}
