import { describe, expect, it } from 'vitest'
import { closeQuestion, runningJobsOf } from '../closing.js'

describe('close requests', () => {
  it.each([
    ['1', 1],
    ['3', 3],
    [' 2\n', 2],
    ['0', null],
    ['-1', null],
    ['2.5', null],
    ['two', null],
    ['', null],
    [undefined, null],
  ])('%j names %s running jobs', (payload, count) => {
    expect(runningJobsOf(payload)).toBe(count)
  })

  it('asks with the number of jobs and says what closing does to them', () => {
    expect(closeQuestion(2)).toEqual({
      message: '有 2 个任务正在进行，关闭后将取消',
      title: '关闭软件',
      options: expect.objectContaining({ confirmButtonText: '关闭', cancelButtonText: '继续处理', type: 'warning' }),
    })
  })
})
