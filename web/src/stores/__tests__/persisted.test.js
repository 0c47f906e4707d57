// The stores read what the page stored when the window starts: garbage gives
// an empty list or the default settings, which are written back over it.
import { beforeEach, describe, expect, it } from 'vitest'
import { createApp } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'
import { useLayoutStore } from '../layout.js'
import { useMergeQueue, useSplitQueue, useTranscodeQueue } from '../queue.js'

beforeEach(() => {
  localStorage.clear()
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  // Pinia takes its plugins once it is installed in an app, as in the window.
  createApp({}).use(pinia)
  setActivePinia(pinia)
})

const QUEUES = [
  ['queue-transcode', useTranscodeQueue],
  ['queue-split', useSplitQueue],
  ['queue-merge', useMergeQueue],
]

describe('a queue started over garbage', () => {
  it.each(QUEUES.flatMap(([key, use]) => ['{"rows":"x"}', '[null]', '{"rows":[null]}', '7', 'not json'].map((text) => [key, text, use])))(
    '%s holding %s shows an empty list and stores it',
    (key, text, use) => {
      localStorage.setItem(key, text)
      const queue = use()
      expect(queue.rows).toEqual([])
      expect(queue.busy).toBe(false)
      expect(JSON.parse(localStorage.getItem(key))).toMatchObject({ rows: [], busy: false, waiting: [], running: null })
      queue.add([{ id: 'A1', filename: 'a.mp4', filepath: '/v/a.mp4', duration: 3, is_media: true }])
      expect(queue.rows.map((r) => r.filepath)).toEqual(['/v/a.mp4'])
    },
  )

  it('keeps the good rows of a list that holds some garbage', () => {
    const good = { id: 'A1', filename: 'a.mp4', filepath: '/v/a.mp4', duration: 3, is_media: true, data: { state: 'running', status: 1 } }
    localStorage.setItem('queue-transcode', JSON.stringify({ rows: [null, good, 'x'], busy: true }))
    const queue = useTranscodeQueue()
    expect(queue.rows.map((r) => [r.filepath, r.data.state])).toEqual([['/v/a.mp4', 'unfinished']])
    expect(JSON.parse(localStorage.getItem('queue-transcode')).rows).toHaveLength(1)
  })
})

describe('settings started over garbage', () => {
  it.each(['{"isDark":"x","primaryColor":4}', '[null]', 'not json'])('%s gives the defaults, stored', (text) => {
    localStorage.setItem('layout', text)
    const layout = useLayoutStore()
    expect(layout.isDark).toBe(true)
    expect(layout.primaryColor).toBe('#ff9800')
    expect(JSON.parse(localStorage.getItem('layout'))).toMatchObject({ isDark: true, primaryColor: '#ff9800' })
  })
})
