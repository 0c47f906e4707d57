// The global progress dialog: a value p is shown, the dialog is open only
// while 0 < p < 100.

/** {open, percent} for a value given as number or decimal text. */
export function progressDialogState(value) {
  const p = typeof value === 'number' ? value : parseFloat(value)
  if (!Number.isFinite(p)) return { open: false, percent: 0 }
  return { open: p > 0 && p < 100, percent: p }
}

const GAUGE_STEPS = [
  [80, '#6f7ad3'],
  [60, '#1989fa'],
  [40, '#5cb87a'],
  [20, '#e6a23c'],
]

export function gaugeColor(percent) {
  for (const [from, color] of GAUGE_STEPS) if (percent >= from) return color
  return '#f56c6c'
}
