import { describe, expect, it, vi } from 'vitest'
import { callPageMethod, dropFilesArg, parseEventPayload, routeMessage } from '../events.js'

const payload = (obj, args = '', data = '') => JSON.stringify({ obj, args, data })

function recorder() {
  const calls = []
  return {
    calls,
    handlers: {
      toast: (type, text) => calls.push(['toast', type, text]),
      page: (method, args, data, optional) => calls.push(['page', method, args, data, optional]),
      progress: (value, title) => calls.push(['progress', value, title]),
    },
  }
}

describe('parseEventPayload', () => {
  it.each([
    ['AddSelectFile', [{ id: 'A', filepath: '/v/clip{1}.mp4' }]],
    ['AddSelectFile', []],
    ['FFmpegPieces', { id: 'A', pieces: [{ path: '/v/a_分割_000.mp4', seconds: 2 }] }],
    ['FFmpegCutProof', { id: 'A', frames: 3 }],
  ])('parses the args of %s, which hold JSON: %j', (obj, value) => {
    expect(parseEventPayload(payload(obj, JSON.stringify(value))).args).toEqual(value)
  })

  // What a file named clip{1}.mp4 and a folder with braces make the native side send.
  it.each([
    ['FFmpegProgress', 'A1:::successful,/v/clip{1}.mkv'],
    ['FFmpegProgress', 'A1:::30,120'],
    ['error', '文件不存在或无法读取：clip{1}.mp4'],
    ['warning', '{"looks":"like JSON"}'],
    ['SelectDirectoryData', '/v/{odd folder'],
    ['FFmpegCancelled', '{A1}'],
    ['WebProcess', '50'],
  ])('keeps the args of %s as text: %s', (obj, args) => {
    expect(parseEventPayload(payload(obj, args, '{detail}'))).toEqual({ obj, args, data: '{detail}' })
  })

  it.each([
    ['a payload that is not JSON', 'not json'],
    ['a kind the native side does not send', payload('VideoChangeSuccess', '/v/a.mp4')],
    ['args that should hold JSON and do not', payload('AddSelectFile', '/v/{odd')],
  ])('drops %s', (_, text) => {
    expect(parseEventPayload(text)).toBeNull()
  })
})

describe('routeMessage', () => {
  it('shows a warning toast', () => {
    const r = recorder()
    routeMessage(payload('warning', '文本'), r.handlers)
    expect(r.calls).toEqual([['toast', 'warning', '文本']])
  })

  it('tells the queues the success of a file with braces in its name', () => {
    const r = recorder()
    r.handlers.queue = (obj, args) => r.calls.push(['queue', obj, args]) > 0
    routeMessage(payload('FFmpegProgress', 'A1:::successful,/v/clip{1}.mkv', '正在处理程序'), r.handlers)
    expect(r.calls).toEqual([['queue', 'FFmpegProgress', 'A1:::successful,/v/clip{1}.mkv']])
  })

  it('shows an error\'s reason as a toast and nothing else: each job learns its own end from its answer', () => {
    const r = recorder()
    r.handlers.queue = (obj, args) => r.calls.push(['queue', obj, args]) > 0
    routeMessage(payload('error', '文件已损坏：a.mp4', 'moov atom not found'), r.handlers)
    expect(r.calls).toEqual([['toast', 'error', '文件已损坏：a.mp4']])
  })

  it('offers the pieces of a split to the queues, and to no page', () => {
    const r = recorder()
    r.handlers.queue = (obj, args) => r.calls.push(['queue', obj, args]) > 0
    const made = { id: 'A', pieces: [{ path: '/v/a_分割_000.mp4', seconds: 2 }] }
    routeMessage(payload('FFmpegPieces', JSON.stringify(made)), r.handlers)
    expect(r.calls).toEqual([['queue', 'FFmpegPieces', made]])
  })

  it.each([
    ['AddSelectFile', '[{"id":"A"}]', [{ id: 'A' }]],
    ['SelectDirectoryData', '/v/{folder}', '/v/{folder}'],
  ])('calls the page method %s with (args, data)', (obj, args, value) => {
    const r = recorder()
    routeMessage(payload(obj, args, '正在处理程序'), r.handlers)
    expect(r.calls).toEqual([['page', obj, value, '正在处理程序', false]])
  })

  it.each(['FFmpegProgress', 'FFmpegCancelled'])(
    'hands a run\'s %s that no queue took to the page, where only a page with runs of its own takes it',
    (obj) => {
      const r = recorder()
      r.handlers.queue = () => false
      routeMessage(payload(obj, 'ABC:::1,100', '正在处理程序'), r.handlers)
      expect(r.calls).toEqual([['page', obj, 'ABC:::1,100', '正在处理程序', true]])
    },
  )

  it('drives the progress dialog with WebProcess', () => {
    const r = recorder()
    routeMessage(payload('WebProcess', '50', '正在下载'), r.handlers)
    expect(r.calls).toEqual([['progress', '50', '正在下载']])
  })

  it.each([
    ['an unknown kind', payload('Something', 'x')],
    ['a kind of the header', payload('HaveNewVersion', '', '有新的版本，请升级')],
    ['a bad payload', '{"obj":"AddSelectFile","args":"{broken"'],
    ['args with a bad "{"', payload('AddSelectFile', '[{"id":')],
  ])('does nothing for %s', (_, text) => {
    const r = recorder()
    routeMessage(text, r.handlers)
    expect(r.calls).toEqual([])
  })

  it('passes an empty list on as a list', () => {
    const r = recorder()
    routeMessage(payload('AddSelectFile', '[]'), r.handlers)
    expect(r.calls).toEqual([['page', 'AddSelectFile', [], '', false]])
  })
})

describe('callPageMethod', () => {
  it('calls the method with (args, data)', () => {
    const page = { FFmpegProgress: vi.fn() }
    expect(callPageMethod(page, 'FFmpegProgress', 'a', 'b')).toEqual({ result: 'called' })
    expect(page.FFmpegProgress).toHaveBeenCalledWith('a', 'b')
  })

  it.each([
    ['no page', null],
    ['a page without the method', { AddSelectFile() {} }],
  ])('reports a missing method for %s', (_, page) => {
    expect(callPageMethod(page, 'FFmpegProgress', 'a', 'b').result).toBe('missing')
  })

  it('catches a method that throws', () => {
    const error = new Error('boom')
    const outcome = callPageMethod({ AddSelectFile: () => { throw error } }, 'AddSelectFile', [], '')
    expect(outcome).toEqual({ result: 'failed', error })
  })
})

describe('dropFilesArg', () => {
  it('passes the dropped paths on as a JSON list', () => {
    expect(JSON.parse(dropFilesArg('["/v/a.mp4","/v/b 中.mov"]'))).toEqual(['/v/a.mp4', '/v/b 中.mov'])
  })

  it.each(['[]', 'not json', '{"a":1}'])('sends nothing for %s', (text) => {
    expect(dropFilesArg(text)).toBeNull()
  })
})
