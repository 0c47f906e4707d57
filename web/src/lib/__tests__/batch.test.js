import { beforeEach, describe, expect, it } from 'vitest'
import {
  addRecords, applyFailure, applyProgress, createBatchState, finishAndClear, removeRow, setAllFormats, startQueue,
} from '../batch.js'

const record = (id) => ({ id, filename: `${id}.mp4`, filepath: `/v/${id}.mp4`, duration: 10, thumb: '' })
const jobOf = (row) => ({ id: row.id, filepath: row.filepath, format: row.data.format })

let state
beforeEach(() => {
  state = createBatchState()
  addRecords(state, [record('A'), record('B'), record('C')])
})

describe('list model', () => {
  it('adds new records at the end with a fresh data record', () => {
    expect(state.rows.map((r) => r.id)).toEqual(['A', 'B', 'C'])
    expect(state.rows[0].data).toEqual({ status: 0, message: '', process: 0, format: 'mp4', output: '' })
  })

  it.each([
    ['the same file again', [record('A')], ['A', 'B', 'C']],
    ['a mix of listed and new files', [record('B'), record('D')], ['A', 'B', 'C', 'D']],
    ['an empty list', [], ['A', 'B', 'C']],
    ['the text "[]"', '[]', ['A', 'B', 'C']],
  ])('skips duplicates when adding %s', (_, records, ids) => {
    addRecords(state, records)
    expect(state.rows.map((r) => r.id)).toEqual(ids)
  })

  it('removes only idle rows', () => {
    state.rows[1].data.status = 1
    expect(removeRow(state, '/v/B.mp4')).toBe(false)
    expect(removeRow(state, '/v/A.mp4')).toBe(true)
    expect(state.rows.map((r) => r.id)).toEqual(['B', 'C'])
  })

  it('sets the format of every row at once', () => {
    setAllFormats(state, 'mkv')
    expect(state.rows.map((r) => r.data.format)).toEqual(['mkv', 'mkv', 'mkv'])
  })
})

describe('queue', () => {
  it('queues every row, marks them running and returns the first job', () => {
    const first = startQueue(state, jobOf)
    expect(first).toEqual({ id: 'A', filepath: '/v/A.mp4', format: 'mp4' })
    expect(state.busy).toBe(true)
    expect(state.queue.map((j) => j.id)).toEqual(['B', 'C'])
    expect(state.rows.map((r) => r.data.status)).toEqual([1, 1, 1])
  })

  it.each([
    ['A:::30,120', 25],
    ['A:::1,100', 1],
  ])('%s sets the row to %d %%', (text, percent) => {
    startQueue(state, jobOf)
    expect(applyProgress(state, text).kind).toBe('progress')
    expect(state.rows[0].data.process).toBe(percent)
  })

  it('finishes a row on success, keeps its real output path and runs the next job', () => {
    startQueue(state, jobOf)
    const result = applyProgress(state, 'A:::successful,/v/A (2).mp4')
    expect(result.kind).toBe('finished')
    expect(result.next.id).toBe('B')
    expect(state.rows[0].data).toMatchObject({ process: 100, status: 0, output: '/v/A (2).mp4' })
    expect(state.running).toBe('B')
    expect(state.busy).toBe(true)
  })

  it('ends busy after the last success', () => {
    startQueue(state, jobOf)
    for (const id of ['A', 'B']) applyProgress(state, `${id}:::successful,/o/${id}`)
    const last = applyProgress(state, 'C:::successful,/o/C')
    expect(last).toMatchObject({ kind: 'finished', next: null })
    expect(state.busy).toBe(false)
  })

  it('ignores progress of an id that has no row', () => {
    startQueue(state, jobOf)
    expect(applyProgress(state, 'ZZZ:::successful,/o/x').kind).toBe('ignored')
    expect(state.queue).toHaveLength(2)
  })

  it('marks the running row failed, returns it to idle and goes on', () => {
    startQueue(state, jobOf)
    applyProgress(state, 'A:::30,120')
    const result = applyFailure(state, '处理出错了，请检查:ffmpeg')
    expect(result.kind).toBe('failed')
    expect(result.next.id).toBe('B')
    expect(state.rows[0].data).toMatchObject({ status: 0, message: '处理出错了，请检查:ffmpeg' })
    expect(state.busy).toBe(true)
  })

  it('ends busy when the last job fails', () => {
    startQueue(state, jobOf)
    applyProgress(state, 'A:::successful,/o/A')
    applyProgress(state, 'B:::successful,/o/B')
    expect(applyFailure(state, 'bad')).toMatchObject({ kind: 'failed', next: null })
    expect(state.busy).toBe(false)
    expect(state.rows[2].data.status).toBe(0)
  })

  it('ignores a failure while nothing runs', () => {
    expect(applyFailure(state, 'bad').kind).toBe('ignored')
    expect(state.rows.every((r) => r.data.message === '')).toBe(true)
  })

  it('clears old errors and progress when started again', () => {
    startQueue(state, jobOf)
    applyFailure(state, 'bad')
    applyProgress(state, 'B:::successful,/o/B')
    applyProgress(state, 'C:::successful,/o/C')
    startQueue(state, jobOf)
    expect(state.rows.map((r) => [r.data.message, r.data.process, r.data.status])).toEqual([
      ['', 0, 1], ['', 0, 1], ['', 0, 1],
    ])
  })
})

describe('finishAndClear', () => {
  it.each([
    [false, []],
    [true, ['B']],
  ])('with keepFailed %s leaves %j', (keepFailed, ids) => {
    startQueue(state, jobOf)
    applyProgress(state, 'A:::successful,/o/A')
    applyFailure(state, 'bad')
    finishAndClear(state, { keepFailed })
    expect(state.rows.map((r) => r.id)).toEqual(ids)
    expect(state.busy).toBe(false)
  })
})
