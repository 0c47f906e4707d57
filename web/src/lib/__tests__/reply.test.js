import { afterEach, describe, expect, it, vi } from 'vitest'
import { base64ToUtf8, decodeReply, decodeServiceReply } from '../reply.js'
import { buildRequest, command, replyResult, serviceFetch, toArgText } from '../command.js'

// Encodes the way the native side does: UTF-8 bytes, standard base64.
const b64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)))
const envelope = (payload, code = 200) =>
  JSON.stringify({ code, message: 'success', data: payload === null ? null : b64(JSON.stringify(payload)) })

describe('base64ToUtf8', () => {
  it('decodes Chinese text as UTF-8', () => {
    expect(base64ToUtf8(b64('澄影视频工具箱 v1.06'))).toBe('澄影视频工具箱 v1.06')
  })

  it('rejects bytes that are not UTF-8', () => {
    expect(() => base64ToUtf8(btoa('\xff\xfe'))).toThrow()
  })
})

describe('decodeReply', () => {
  it('decodes the payload of a reply', () => {
    const reply = decodeReply(envelope({ obj: 'v1.06', args: '', data: '' }))
    expect(reply).toEqual({ code: 200, message: 'success', data: { obj: 'v1.06', args: '', data: '' } })
  })

  it('keeps Chinese text in obj', () => {
    const reply = decodeReply(envelope({ obj: '/home/用户/视频', args: '', data: '' }))
    expect(replyResult(reply)).toBe('/home/用户/视频')
  })

  it('parses obj where the command\'s reply holds a JSON text, and only there', () => {
    const record = JSON.stringify({ trialLevel: 29, 名字: '白金' })
    expect(decodeReply(envelope({ obj: record, args: '', data: '' }), 'exec', 'GetTrialData').data.obj)
      .toEqual({ trialLevel: 29, 名字: '白金' })
    expect(decodeReply(envelope({ obj: record, args: '', data: '' }), 'exec', 'GetDeviceCode').data.obj).toBe(record)
    expect(decodeReply(envelope({ obj: record, args: '', data: '{"a":[1]}' }), 'getdefaultdirectory').data)
      .toEqual({ obj: record, args: '', data: '{"a":[1]}' })
  })

  // Texts the native side answers with that hold braces: file and folder
  // names, the tool's own text.
  it.each([
    ['getdefaultdirectory', '/home/u/{工作}'],
    ['watermark_text', '/tmp/videotools-1/{"a":1}.txt'],
    ['frame_still', '{}'],
    ['getvideoinfo', "Input #0, mov,mp4, from '/v/clip{1}.mp4':"],
    ['exec', '{"not":"parsed"}'],
  ])('keeps the text answer of %s as text: %s', (apiname, obj) => {
    expect(decodeReply(envelope({ obj, args: '', data: '' }), apiname, apiname === 'exec' ? 'GetHelpUrl' : '').data.obj)
      .toBe(obj)
  })

  it('takes a structured answer as it came', () => {
    const entries = [{ filepath: '/v/clip{1}.mp4', facts: { bitrate: 12 } }]
    expect(decodeReply(envelope({ obj: entries, args: '', data: '' }), 'describe_media').data.obj).toEqual(entries)
  })

  it.each([
    ['a null data', JSON.stringify({ code: 0, message: 'success', data: null }), null],
    ['plain text data', JSON.stringify({ code: 200, message: 'success', data: 'PageLoad' }), 'PageLoad'],
  ])('leaves %s as it came', (_, text, data) => {
    expect(decodeReply(text).data).toBe(data)
  })

  it('keeps an obj that should be JSON but is not as text', () => {
    expect(decodeReply(envelope({ obj: '/v/{x', args: '', data: '' }), 'exec', 'GetPayStatus').data.obj).toBe('/v/{x')
  })

  it('turns a reply that is not JSON into an empty reply', () => {
    expect(decodeReply('garbage')).toMatchObject({ code: 0, data: null })
  })
})

describe('decodeServiceReply', () => {
  it("returns the service's own answer from obj", () => {
    const answer = { status: 200, data: [{ id: 1, name: '横幅' }] }
    expect(decodeServiceReply(envelope({ obj: JSON.stringify(answer), args: '', data: '' }))).toEqual(answer)
  })

  it('answers 404 when the reply has no data', () => {
    expect(decodeServiceReply(JSON.stringify({ code: 0, message: 'success', data: null }))).toEqual({ status: 404 })
  })

  it('returns the whole reply when the payload has no obj', () => {
    expect(decodeServiceReply(envelope({ obj: '', args: '', data: '' }))).toMatchObject({ code: 200 })
  })

  it.each([
    ['data that is not base64 JSON', JSON.stringify({ code: 200, message: 'success', data: 'PageLoad' })],
    ['an obj that is not JSON', envelope({ obj: 'not json', args: '', data: '' })],
  ])('yields nothing for %s', (_, text) => {
    expect(decodeServiceReply(text)).toBeNull()
  })
})

describe('command client', () => {
  afterEach(() => {
    delete window.__SHELL__
  })

  it.each([
    [undefined, ''],
    [null, ''],
    ['video', 'video'],
    [3600, '3600'],
    [{ file: [], dir: '/o' }, '{"file":[],"dir":"/o"}'],
    [['-i', 'a'], '["-i","a"]'],
  ])('sends %j as %j', (value, text) => {
    expect(toArgText(value)).toBe(text)
  })

  it('lower-cases the command name', () => {
    expect(buildRequest('SelectLocationFile', 'video')).toEqual({
      apiname: 'selectlocationfile', args: 'video', extadata: '',
    })
  })

  it('decodes each reply by the command it answers', async () => {
    const record = JSON.stringify({ trialLevel: 28 })
    const invoke = vi.fn().mockResolvedValue(envelope({ obj: record, args: '', data: '' }))
    window.__SHELL__ = { invoke, listen() {} }
    expect(replyResult(await command('Exec', 'GetTrialData'))).toEqual({ trialLevel: 28 })
    expect(replyResult(await command('GetDefaultDirectory'))).toBe(record)
  })

  it('calls api_gateway through the shell and decodes the reply', async () => {
    const invoke = vi.fn().mockResolvedValue(envelope({ obj: '3600', args: '', data: '' }))
    window.__SHELL__ = { invoke, listen() {} }
    const reply = await command('GetDefaultSplitSec')
    expect(invoke).toHaveBeenCalledWith('api_gateway', { apiname: 'getdefaultsplitsec', args: '', extadata: '' })
    expect(replyResult(reply)).toBe('3600')
  })

  it('fetches service paths through http_get', async () => {
    const invoke = vi.fn().mockResolvedValue(envelope({ obj: '{"status":200,"data":[]}', args: '', data: '' }))
    window.__SHELL__ = { invoke, listen() {} }
    await expect(serviceFetch('/video/recharge/advs/0')).resolves.toEqual({ status: 200, data: [] })
    expect(invoke).toHaveBeenCalledWith('api_gateway', {
      apiname: 'http_get', args: '/video/recharge/advs/0', extadata: '',
    })
  })

  it('rejects when there is no shell', async () => {
    await expect(command('version')).rejects.toThrow()
  })

  it('reads no result from a reply other than 200', () => {
    expect(replyResult(decodeReply(envelope({ obj: 'x', args: '', data: '' }, 0)))).toBeUndefined()
  })
})
