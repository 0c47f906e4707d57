// The progress dialog's store: a started job shows its time left once its run
// has a measured rate; finish closes and forgets the job.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { parseProgressText } from '../../lib/progress.js'
import { useProgressStore } from '../progress.js'

beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(0)
})
afterEach(() => vi.useRealTimers())

describe('progress store', () => {
  it('opens at 0 with the task id and shows the time left once its run has a rate', () => {
    const progress = useProgressStore()
    progress.start('MergeVideo', '正在合并中')
    expect([progress.open, progress.percent, progress.taskId, progress.title]).toEqual([true, 0, 'MergeVideo', '正在合并中'])
    progress.update('1.0', '正在合并中', parseProgressText('MergeVideo:::1,100')) // measures nothing
    // The tool's clock at 1, 1.5 and 2 s, 4 media seconds per second; the
    // first block came 1.5 s after the start.
    const blocks = [[1500, 4, 4], [2000, 6, 4], [2500, 8, 4]]
    for (const [at, position, speed] of blocks) {
      vi.setSystemTime(at)
      progress.update(String(position), '正在合并中', parseProgressText(`MergeVideo:::${position},100,at=${position},of=100,speed=${speed}`))
      if (at < 2500) expect(progress.eta).toBe('')
    }
    // 92 s of media at 4 per second, and 0.5 s of lead for the check after it.
    expect(progress.eta).toBe('剩余 约 0:24')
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
