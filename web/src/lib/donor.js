// Donor badge of the header, chosen by the donor record's trialLevel.

export const DONOR_LEVELS = {
  28: '金牌会员',
  29: '白金会员',
  30: '钻石会员',
  31: '至尊会员',
}

/** {level, name} for a record with a known level, else null. */
export function donorBadge(record) {
  if (!record || typeof record !== 'object') return null
  const level = Number(record.trialLevel)
  const name = DONOR_LEVELS[level]
  return name ? { level, name } : null
}
