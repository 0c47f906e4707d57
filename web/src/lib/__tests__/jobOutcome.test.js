import { describe, expect, it } from 'vitest'
import { decodeReply } from '../reply.js'
import { jobOutcome } from '../jobOutcome.js'

const envelope = (code, message, payload) =>
  JSON.stringify({
    code,
    message,
    data: payload ? Buffer.from(JSON.stringify(payload)).toString('base64') : null,
  })

describe('jobOutcome', () => {
  it.each([
    ['a finished run', 'run_ffmpeg', envelope(0, 'success', { obj: 'done', args: '/v/a.mkv', data: '' }),
      { kind: 'done', result: '/v/a.mkv' }],
    ['a failed run, its reason and the tool\'s line', 'run_ffmpeg',
      envelope(0, 'success', {
        obj: 'failed', args: '没有权限写入：/v', data: { detail: '/v/a.mkv: Permission denied', kind: 'no_permission' },
      }),
      { kind: 'failed', message: '没有权限写入：/v', detail: '/v/a.mkv: Permission denied', failure: 'no_permission' }],
    ['a cancelled merge', 'merge-video', envelope(200, '已取消', { obj: 'cancelled', args: '已取消', data: '' }),
      { kind: 'cancelled' }],
    ['a reason holding braces stays text', 'cut_video',
      envelope(200, 'success', { obj: 'failed', args: '文件已损坏：clip{1}.mp4', data: { detail: '', kind: 'damaged' } }),
      { kind: 'failed', message: '文件已损坏：clip{1}.mp4', detail: '', failure: 'damaged' }],
    ['a failure without its kind is a plain one', 'run_ffmpeg',
      envelope(0, 'success', { obj: 'failed', args: '处理失败', data: '' }),
      { kind: 'failed', message: '处理失败', detail: '', failure: 'failed' }],
    ['a cut refused before it began', 'cut_video', envelope(400, '无法解析截取请求', null),
      { kind: 'failed', message: '无法解析截取请求', detail: '', failure: 'refused' }],
    ['an answer with no outcome at all', 'run_ffmpeg', envelope(0, 'success', null),
      { kind: 'failed', message: '', detail: '', failure: 'refused' }],
  ])('%s', (_, command, text, outcome) => {
    expect(jobOutcome(decodeReply(text, command, ''))).toEqual(outcome)
  })

  it('the text "已取消" alone is no cancellation: only the kind is', () => {
    expect(jobOutcome(decodeReply(envelope(0, '已取消', null), 'run_ffmpeg', '')).kind).toBe('failed')
  })
})
