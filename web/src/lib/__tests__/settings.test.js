import { describe, expect, it } from 'vitest'
import { openHelpPage } from '../settings.js'

// A native side that answers "GetHelpUrl" with the given reply and records every call.
function nativeSide(helpReply) {
  const calls = []
  const call = async (...args) => {
    calls.push(args)
    return args[1] === 'GetHelpUrl' ? helpReply : { code: 0, message: 'success', data: null }
  }
  return { calls, call }
}

describe('openHelpPage', () => {
  it.each([
    ['the deployed address', { code: 200, data: { obj: 'https://help.example.org/video-tools-help' } },
      'https://help.example.org/video-tools-help'],
    ['no address', { code: 200, data: { obj: '' } }, ''],
    ['a failed reply', { code: 0, message: 'success', data: null }, ''],
    ['an address that is not text', { code: 200, data: { obj: { url: 'x' } } }, ''],
  ])('with %s opens %j', async (_, reply, opened) => {
    const native = nativeSide(reply)
    expect(await openHelpPage(native.call)).toBe(opened)
    const expected = [['Exec', 'GetHelpUrl']]
    if (opened) expected.push(['Exec', 'OpenUrl', opened])
    expect(native.calls).toEqual(expected)
  })
})
