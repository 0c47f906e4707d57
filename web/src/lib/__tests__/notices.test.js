import { describe, expect, it } from 'vitest'
import { jobNotice, queueNotice } from '../notices.js'
import { outcomeNotice } from '../queue.js'

describe('desktop notices', () => {
  it.each([
    ['transcode', { done: 3, failed: 0, cancelled: 0 }, '转换已经全部完成', { title: '转换结束', body: '转换已经全部完成' }],
    ['transcode', { done: 3, failed: 1, cancelled: 1 }, '转换已经全部完成', { title: '转换结束', body: '3 个完成，1 个失败，1 个已取消' }],
    ['split', { done: 0, failed: 0, cancelled: 2 }, '分割已经全部完成', { title: '分割结束', body: '0 个完成，2 个已取消' }],
  ])('a %s queue ending with %j says the counts the toast says', (kind, outcome, allDone, notice) => {
    expect(queueNotice(kind, outcomeNotice(outcome, allDone))).toEqual(notice)
  })

  it.each([
    ['merge', { ok: true, name: 'a_合并_20261216.mp4' }, { title: '合并结束', body: '已完成：a_合并_20261216.mp4' }],
    ['change', { ok: true }, { title: '处理结束', body: '已完成' }],
    ['change', { ok: false, reason: '磁盘空间不足' }, { title: '处理结束', body: '失败：磁盘空间不足' }],
    ['merge', { ok: false }, { title: '合并结束', body: '失败' }],
  ])('one %s job %j', (kind, end, notice) => {
    expect(jobNotice(kind, end)).toEqual(notice)
  })
})
