import { describe, expect, it } from 'vitest'
import { addRecords, createQueueState } from '../queue.js'
import { MERGE_START_TEXT, abandonMerge, mergeProgressUpdate, startMerge } from '../merge.js'

describe('mergeProgressUpdate', () => {
  it.each([
    [MERGE_START_TEXT, '1.0'],
    ['x:::50,200', '25.0'],
    ['MergeVideo:::1,3', '33.3'],
  ])('%s shows the dialog at %s', (text, value) => {
    expect(mergeProgressUpdate(text)).toEqual({ done: false, value, title: '正在合并中' })
  })

  it('closes the dialog on success', () => {
    expect(mergeProgressUpdate('MergeVideo:::successful,/o/merged.mp4')).toMatchObject({
      done: true, value: 100, title: '合并完成',
    })
  })
})

describe('merge run', () => {
  const makeState = () => {
    const state = createQueueState({ dir: '/out' })
    addRecords(state, [
      { id: 'A', filename: 'a.mp4', filepath: '/v/a.mp4' },
      { id: 'B', filename: 'b.mp4', filepath: '/v/b.mp4' },
    ])
    return state
  }

  it('marks every row running and builds the request in list order', () => {
    const state = makeState()
    expect(startMerge(state)).toEqual({
      file: [{ id: 'A', filepath: '/v/a.mp4' }, { id: 'B', filepath: '/v/b.mp4' }],
      dir: '/out',
    })
    expect(state.busy).toBe(true)
    expect(state.rows.map((r) => r.data.status)).toEqual([1, 1])
  })

  it('gives the rows back after a failed merge', () => {
    const state = makeState()
    startMerge(state)
    abandonMerge(state, 'cancelled')
    expect(state.busy).toBe(false)
    expect(state.rows.map((r) => [r.data.status, r.data.state])).toEqual([[0, 'cancelled'], [0, 'cancelled']])
  })
})
