import { describe, expect, it } from 'vitest'
import { bannersFromAnswer, deviceFromReply, serviceAnswered, softwareFromReply } from '../service.js'
import { decodeReply, decodeServiceReply } from '../reply.js'
import { folderFromReply, gpuFromReply } from '../preferences.js'

const b64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)))
const replyText = (obj, code = 200) =>
  JSON.stringify({ code, message: 'success', data: b64(JSON.stringify({ obj, args: '', data: '' })) })
const reply = (obj, code) => decodeReply(replyText(obj, code))

describe('banners from the service fetch', () => {
  it('lists the shown entries of the service answer in order', () => {
    const body = JSON.stringify({
      status: 200,
      data: [
        { id: 1, icon: 'http://127.0.0.1/a.png', name: '一', link: 'https://a.example/' },
        { id: 2, icon: '', name: '没有图片', link: 'https://b.example/' },
        'not a record',
        { id: 3, icon: 'http://127.0.0.1/c.png', link: 'https://c.example/' },
      ],
    })
    const answer = decodeServiceReply(replyText(body))
    expect(serviceAnswered(answer)).toBe(true)
    expect(bannersFromAnswer(answer)).toEqual([
      { id: 1, icon: 'http://127.0.0.1/a.png', name: '一', link: 'https://a.example/' },
      { id: 3, icon: 'http://127.0.0.1/c.png', name: '', link: 'https://c.example/' },
    ])
  })

  it.each([
    ['the service down', replyText('{"message":"error","code":400}')],
    ['a reply without data', JSON.stringify({ code: 0, message: 'success', data: null })],
    ['a non-200 answer', replyText('{"status":500,"data":[{"id":1,"icon":"x.png","link":"y"}]}')],
  ])('gives no banners and no answer with %s', (_, text) => {
    const answer = decodeServiceReply(text)
    expect(bannersFromAnswer(answer)).toEqual([])
    expect(serviceAnswered(answer)).toBe(false)
  })

  it('gives no banners for an unreadable answer', () => {
    expect(bannersFromAnswer(null)).toEqual([])
  })
})

describe('home page replies', () => {
  it('takes the system information of a 200 reply only', () => {
    const info = { cpu: 'AMD Ryzen 5', mem: '16GB', display: 'Intel UHD', os: 'linux' }
    expect(deviceFromReply(reply(info))).toEqual({ cpu: 'AMD Ryzen 5', mem: '16GB', display: 'Intel UHD' })
    expect(deviceFromReply(decodeReply(JSON.stringify({ code: 500, message: 'no report', data: null })))).toBeNull()
  })

  it.each([
    ['', '未检测到'],
    ['  ', '未检测到'],
    [undefined, '未检测到'],
    ['Intel 8086:3e9b (i915)', 'Intel 8086:3e9b (i915)'],
  ])('a graphics report of %j shows %j', (display, shown) => {
    expect(deviceFromReply(reply({ cpu: 'x', mem: '8GB', display })).display).toBe(shown)
  })

  it.each([
    ['the empty list', reply([]), []],
    ['an error', reply([{ uuid: 'u1', name: 'A' }], 500), []],
    ['two entries', reply([{ id: 1, uuid: 'u1', name: 'A' }, { id: 2, uuid: 'u2', name: 'B' }]), ['u1', 'u2']],
  ])('software card with %s', (_, answer, uuids) => {
    expect(softwareFromReply(answer).map((s) => s.uuid)).toEqual(uuids)
  })
})

describe('settings replies', () => {
  it.each([
    ['1', true],
    ['0', false],
    ['', false],
  ])('GPU status %j', (obj, on) => {
    expect(gpuFromReply(reply(obj))).toBe(on)
  })

  it('reads no GPU status or folder from a failed reply', () => {
    const failed = decodeReply(JSON.stringify({ code: 0, message: 'success', data: null }))
    expect(gpuFromReply(failed)).toBeNull()
    expect(folderFromReply(failed)).toBeNull()
    expect(folderFromReply(reply(''))).toBeNull()
    expect(folderFromReply(reply('/home/用户/视频'))).toBe('/home/用户/视频')
  })
})
