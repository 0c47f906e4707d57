import { describe, expect, it } from 'vitest'
import { createStillRestorer, queueSerializer } from '../savedStills.js'
import { freshRowData } from '../queue.js'

const STILL = `data:image/jpeg;base64,${'A'.repeat(40000)}`

describe('the saved form of a queue', () => {
  const record = (id, filepath, thumb, isMedia) => ({
    id, filename: filepath.slice(3), filepath, thumb, size: 10, width: 64, height: 48, duration: 3, format: 'mp4', is_media: isMedia,
  })
  const state = {
    rows: [
      { ...record('a', '/v/a.mp4', STILL, true), data: { ...freshRowData(), state: 'done', process: 100 } },
      { ...record('b', '/v/b.png', '/v/b.png', false), data: freshRowData() },
    ],
    busy: false,
    waiting: [],
    running: null,
    samples: [],
  }

  it('leaves the videos\' stills out and keeps everything else, a picture\'s own path included', () => {
    const saved = queueSerializer.serialize(state)
    expect(saved).not.toContain('data:image')
    const back = queueSerializer.deserialize(saved)
    expect(back.rows[0]).toEqual({ ...state.rows[0], thumb: '' })
    expect(back.rows[1]).toEqual(state.rows[1])
    expect(back).toEqual({ ...state, rows: back.rows })
    expect(state.rows[0].thumb).toBe(STILL)
  })

  it('stays small for a thousand videos, far below what the storage holds', () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ({
      id: String(i), filepath: `/v/${i}.mp4`, thumb: STILL, data: { state: 'done', process: 100 },
    }))
    expect(queueSerializer.serialize({ rows }).length).toBeLessThan(200 * 1000)
  })
})

// An asker whose answers the test gives out one by one.
function pendingAsker() {
  const asked = []
  const ask = (filepath) =>
    new Promise((resolve, reject) => {
      asked.push({ filepath, resolve, reject })
    })
  return { asked, ask }
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('giving rows their stills back', () => {
  it('asks for the videos without a still, two at a time, and sets what comes back', async () => {
    const { asked, ask } = pendingAsker()
    const rows = [
      { filepath: '/v/a.mp4' },
      { filepath: '/v/b.mp4', thumb: STILL },
      { filepath: '/v/c.png', thumb: '', is_media: false },
      { filepath: '/v/d.mp4' },
      { filepath: '/v/e.mp4' },
    ]
    createStillRestorer(ask).restore(rows)
    await settle()
    expect(asked.map((a) => a.filepath)).toEqual(['/v/a.mp4', '/v/d.mp4'])
    asked[0].resolve('data:image/jpeg;base64,AAAA')
    await settle()
    expect(rows[0].thumb).toBe('data:image/jpeg;base64,AAAA')
    expect(asked.map((a) => a.filepath)).toEqual(['/v/a.mp4', '/v/d.mp4', '/v/e.mp4'])
  })

  it('asks once per file, whether the answer came or failed, and takes no answer that is not a picture', async () => {
    const { asked, ask } = pendingAsker()
    const restorer = createStillRestorer(ask)
    const gone = { filepath: '/v/gone.mp4' }
    const odd = { filepath: '/v/odd.mp4' }
    restorer.restore([gone, odd])
    await settle()
    asked[0].reject(new Error('no such file'))
    asked[1].resolve(undefined)
    await settle()
    restorer.restore([gone, odd, { filepath: '/v/gone.mp4' }])
    await settle()
    expect(asked).toHaveLength(2)
    expect(gone.thumb).toBeUndefined()
    expect(odd.thumb).toBeUndefined()
  })

  it('skips a waiting row that got its still meanwhile', async () => {
    const { asked, ask } = pendingAsker()
    const rows = [{ filepath: '/v/a.mp4' }, { filepath: '/v/b.mp4' }, { filepath: '/v/c.mp4' }]
    createStillRestorer(ask, { atOnce: 1 }).restore(rows)
    await settle()
    rows[1].thumb = STILL
    asked[0].resolve(STILL)
    await settle()
    expect(asked.map((a) => a.filepath)).toEqual(['/v/a.mp4', '/v/c.mp4'])
  })
})
