// Donor badge of the header, chosen by the donor record's trialLevel.
import { translate } from '../i18n/translate.js'

/** The badge names by level, in the window's language. */
export const DONOR_LEVELS = Object.fromEntries(
  [28, 29, 30, 31].map((level) => [level, () => translate(`donor.level${level}`)]),
)

/** {level, name} for a record with a known level, else null. */
export function donorBadge(record) {
  if (!record || typeof record !== 'object') return null
  const level = Number(record.trialLevel)
  const name = DONOR_LEVELS[level]?.()
  return name ? { level, name } : null
}
