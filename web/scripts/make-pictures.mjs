// Draws the program's own small pictures (logo, contact code placeholder,
// favicon) into public/. Run by hand with `node scripts/make-pictures.mjs`;
// the results are committed, so the build needs no image tools.
import { deflateSync } from 'node:zlib'
import { writeFileSync } from 'node:fs'

const out = new URL('../public/', import.meta.url)

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
  return c >>> 0
})
function crc32(buf) {
  let c = 0xffffffff
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}
function chunk(type, data) {
  const len = Buffer.alloc(4)
  len.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([len, body, crc])
}
// pixel(x, y) -> [r, g, b, a]
function png(size, pixel) {
  const rows = []
  for (let y = 0; y < size; y++) {
    const row = Buffer.alloc(1 + size * 4)
    for (let x = 0; x < size; x++) row.set(pixel(x, y), 1 + x * 4)
    rows.push(row)
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(size, 0)
  ihdr.writeUInt32BE(size, 4)
  ihdr[8] = 8 // bit depth
  ihdr[9] = 6 // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

const ORANGE = [0xff, 0x98, 0x00, 255]
const WHITE = [255, 255, 255, 255]
const CLEAR = [0, 0, 0, 0]

// Orange rounded square with a white play triangle.
function logoPixel(size) {
  const r = size * 0.22
  return (x, y) => {
    const cx = Math.min(Math.max(x, r), size - 1 - r)
    const cy = Math.min(Math.max(y, r), size - 1 - r)
    if ((x - cx) ** 2 + (y - cy) ** 2 > r * r) return CLEAR
    const u = x / size, v = y / size
    const inTriangle = u >= 0.36 && u <= 0.72 && Math.abs(v - 0.5) <= (0.72 - u) * 0.62
    return inTriangle ? WHITE : ORANGE
  }
}

// A code-like pattern of squares; a stand-in until a real contact code exists.
function codePixel(size, cells) {
  const cell = size / cells
  const finder = (i, j) => {
    for (const [fi, fj] of [[0, 0], [cells - 7, 0], [0, cells - 7]]) {
      const a = i - fi, b = j - fj
      if (a >= 0 && a < 7 && b >= 0 && b < 7) {
        const ring = Math.min(a, b, 6 - a, 6 - b)
        return ring === 0 || ring >= 2
      }
    }
    return null
  }
  return (x, y) => {
    const i = Math.floor(x / cell), j = Math.floor(y / cell)
    const f = finder(i, j)
    const dark = f ?? ((i * 7 + j * 13 + i * j) % 5 < 2)
    return dark ? [0x14, 0x14, 0x14, 255] : WHITE
  }
}

function ico(pngData, size) {
  const head = Buffer.alloc(22)
  head.writeUInt16LE(0, 0)
  head.writeUInt16LE(1, 2) // icon
  head.writeUInt16LE(1, 4) // one image
  head[6] = size
  head[7] = size
  head.writeUInt16LE(1, 10) // planes
  head.writeUInt16LE(32, 12) // bits per pixel
  head.writeUInt32LE(pngData.length, 14)
  head.writeUInt32LE(22, 18)
  return Buffer.concat([head, pngData])
}

writeFileSync(new URL('logo.png', out), png(128, logoPixel(128)))
writeFileSync(new URL('qr.png', out), png(168, codePixel(168, 21)))
writeFileSync(new URL('favicon.ico', out), ico(png(32, logoPixel(32)), 32))
