// Theme colours: Element Plus derives lighter and darker shades of the
// primary colour at build time, so a primary colour set at run time needs
// those shades computed here.

function toRgb(hex) {
  const h = hex.replace('#', '')
  const full = h.length === 3 ? [...h].map((c) => c + c).join('') : h
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16))
}

const toHex = (rgb) => '#' + rgb.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')

/** Mixes colour a with colour b, weight of b from 0 to 1. */
export function mix(a, b, weight) {
  const x = toRgb(a)
  const y = toRgb(b)
  return toHex(x.map((v, i) => v * (1 - weight) + y[i] * weight))
}

/** CSS variables of the primary colour for the dark theme. */
export function primaryColorVars(primary, background = '#141414') {
  const vars = { '--el-color-primary': primary }
  // In the dark theme the "light" shades move toward the background.
  for (const level of [3, 5, 7, 8, 9]) {
    vars[`--el-color-primary-light-${level}`] = mix(primary, background, level / 10)
  }
  vars['--el-color-primary-dark-2'] = mix(primary, '#ffffff', 0.2)
  return vars
}
