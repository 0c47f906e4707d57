import { describe, expect, it } from 'vitest'
import { addRecords, createQueueState } from '../queue.js'
import { MERGE_START_TEXT, abandonMerge, inNameOrder, mergeProgressUpdate, startMerge } from '../merge.js'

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
    expect(startMerge(state, true)).toEqual({
      file: [{ id: 'A', filepath: '/v/a.mp4' }, { id: 'B', filepath: '/v/b.mp4' }],
      dir: '/out',
      convert: true,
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

describe('inNameOrder', () => {
  const paths = (records) => inNameOrder(records.map((filepath) => ({ filepath }))).map((r) => r.filepath)

  it.each([
    ['numbers by their value', ['/v/clip10.mp4', '/v/clip2.mp4', '/v/clip1.mp4'], ['/v/clip1.mp4', '/v/clip2.mp4', '/v/clip10.mp4']],
    ['letters whatever their case', ['/v/b.mp4', '/v/A.mp4', '/v/c.mp4'], ['/v/A.mp4', '/v/b.mp4', '/v/c.mp4']],
    ['folders before names in them', ['/v/z/a.mp4', '/v/a/z.mp4'], ['/v/a/z.mp4', '/v/z/a.mp4']],
    ['Chinese names', ['/v/第2集.mp4', '/v/第10集.mp4', '/v/第1集.mp4'], ['/v/第1集.mp4', '/v/第2集.mp4', '/v/第10集.mp4']],
  ])('orders %s', (_, given, ordered) => {
    expect(paths(given)).toEqual(ordered)
  })

  it('keeps records without a path after the others, in their order', () => {
    const odd = [{ id: 'x' }, null, { filepath: '/v/b.mp4' }, { filepath: '/v/a.mp4' }]
    expect(inNameOrder(odd)).toEqual([{ filepath: '/v/a.mp4' }, { filepath: '/v/b.mp4' }, { id: 'x' }, null])
  })

  it('passes what is not a list through', () => {
    expect(inNameOrder('[]')).toBe('[]')
  })
})
