// The progress dialog's store: a started job shows its time left from the
// second measured update on; finish closes and forgets the job.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useProgressStore } from '../progress.js'

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(0)
})
afterEach(() => vi.useRealTimers())

describe('progress store', () => {
  it('opens at 0 with the task id and shows the time left from the second measured update', () => {
    const progress = useProgressStore()
    progress.start('MergeVideo', '正在合并中')
    expect([progress.open, progress.percent, progress.taskId, progress.title]).toEqual([true, 0, 'MergeVideo', '正在合并中'])
    progress.update('1.0', '正在合并中') // the placeholder measures nothing
    vi.setSystemTime(5000)
    progress.update('10.0', '正在合并中')
    expect(progress.eta).toBe('')
    vi.setSystemTime(10_000)
    progress.update('25.0', '正在合并中') // 25 % in 10 s: 30 s left
    expect(progress.eta).toBe('剩余 约 0:30')
    progress.finish()
    expect([progress.open, progress.taskId, progress.eta]).toEqual([false, '', ''])
  })

  it.each([
    ['50', true],
    ['100', false],
    ['0', false],
    ['x', false],
  ])('a plain update to %s leaves the dialog open: %s, without a task or time left', (value, open) => {
    const progress = useProgressStore()
    progress.update('20', '下载中')
    progress.update(value, '下载中')
    expect([progress.open, progress.taskId, progress.eta]).toEqual([open, '', ''])
  })
})
