// Value formatters shared by the tool pages.

const pad2 = (n) => String(n).padStart(2, '0')

/** Seconds as hh:mm:ss; hours are not wrapped at 24. */
export function formatDuration(seconds) {
  const t = Math.max(0, Math.floor(Number(seconds) || 0))
  const h = Math.floor(t / 3600)
  const m = Math.floor((t % 3600) / 60)
  const s = t % 60
  return `${pad2(h)}:${pad2(m)}:${pad2(s)}`
}

const SIZE_UNITS = ['Bytes', 'KB', 'MB', 'GB', 'TB', 'PB', 'EB', 'ZB', 'YB']

/** Bytes in the largest 1024-based unit, two decimals at most, trailing zeros dropped. */
export function formatSize(bytes) {
  const b = Number(bytes) || 0
  if (b <= 0) return '0 Bytes'
  const i = Math.min(SIZE_UNITS.length - 1, Math.max(0, Math.floor(Math.log(b) / Math.log(1024))))
  const value = parseFloat((b / 1024 ** i).toFixed(2))
  return `${value} ${SIZE_UNITS[i]}`
}
