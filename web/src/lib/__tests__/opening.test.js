import { describe, expect, it } from 'vitest'
import { openAddress, openFile, openFolder, openHelpPage, openProblem } from '../opening.js'

// A native side that answers each command with the reply the table gives and records every call.
function nativeSide(replies) {
  const calls = []
  const call = async (...args) => {
    calls.push(args)
    const reply = replies[args[0] === 'Exec' ? args[1] : args[0]]
    if (reply instanceof Error) throw reply
    return reply ?? { code: 0, message: 'success', data: null }
  }
  return { calls, call }
}

const NO_OPENER = { code: 400, message: '无法打开文件：a.mp4（系统中没有能打开它的程序）', data: null }

describe('openProblem', () => {
  it.each([
    [{ code: 0, message: 'success' }, ''],
    [{ code: 200, message: 'success' }, ''],
    [NO_OPENER, NO_OPENER.message],
    [{ code: 400, message: '' }, '无法打开'],
    [{ code: 500, message: 'success' }, '无法打开'],
    [null, '无法打开'],
  ])('%j -> %j', (reply, problem) => {
    expect(openProblem(reply, '无法打开')).toBe(problem)
  })
})

describe('the open actions', () => {
  it.each([
    ['a file opened', openFile, '/v/a.mp4', { OpenFile: { code: 0 } }, ['OpenFile', '/v/a.mp4'], ''],
    ['a file no program opens', openFile, '/v/a.mp4', { OpenFile: NO_OPENER }, ['OpenFile', '/v/a.mp4'], NO_OPENER.message],
    ['a file whose call failed', openFile, '/v/a.mp4', { OpenFile: new Error('gone') }, ['OpenFile', '/v/a.mp4'],
      '无法打开文件：gone'],
    ['a folder no program opens', openFolder, '/v', { OpenDirectory: { code: 400, message: '无法打开文件夹：v（系统中没有能打开它的程序）' } },
      ['OpenDirectory', '/v'], '无法打开文件夹：v（系统中没有能打开它的程序）'],
    ['a folder without its reason', openFolder, '/v', { OpenDirectory: { code: 400, message: '' } }, ['OpenDirectory', '/v'],
      '无法打开文件夹'],
    ['an address that is no web page', openAddress, 'file:///etc/passwd',
      { OpenUrl: { code: 400, message: '无法打开网页：file:///etc/passwd（只能打开 http 或 https 网址）' } },
      ['Exec', 'OpenUrl', 'file:///etc/passwd'], '无法打开网页：file:///etc/passwd（只能打开 http 或 https 网址）'],
    ['a page no browser opens', openAddress, 'https://a.example/', { OpenUrl: { code: 400, message: '无法打开网页：x' } },
      ['Exec', 'OpenUrl', 'https://a.example/'], '无法打开网页：x'],
  ])('%s', async (_, open, target, replies, sent, problem) => {
    const native = nativeSide(replies)
    expect(await open(target, native.call)).toBe(problem)
    expect(native.calls).toEqual([sent])
  })

  it.each([
    [openFile, '没有可以打开的文件'],
    [openFolder, '没有可以打开的文件夹'],
    [openAddress, '没有可以打开的网页'],
  ])('%o without a target asks nothing', async (open, problem) => {
    const native = nativeSide({})
    expect(await open('', native.call)).toBe(problem)
    expect(native.calls).toEqual([])
  })
})

describe('openHelpPage', () => {
  const HELP = 'https://help.example.org/video-tools-help'
  it.each([
    ['the deployed address', { GetHelpUrl: { code: 200, data: { obj: HELP } } }, true, ''],
    ['an address no browser opens', { GetHelpUrl: { code: 200, data: { obj: HELP } }, OpenUrl: { code: 400, message: '无法打开网页：' + HELP } },
      true, '无法打开网页：' + HELP],
    ['no address', { GetHelpUrl: { code: 200, data: { obj: '' } } }, false, '没有设置帮助页面的地址'],
    ['a failed reply', { GetHelpUrl: { code: 0, message: 'success', data: null } }, false, '没有设置帮助页面的地址'],
    ['an address that is not text', { GetHelpUrl: { code: 200, data: { obj: { url: 'x' } } } }, false, '没有设置帮助页面的地址'],
  ])('with %s', async (_, replies, opens, problem) => {
    const native = nativeSide(replies)
    expect(await openHelpPage(native.call)).toBe(problem)
    const expected = [['Exec', 'GetHelpUrl']]
    if (opens) expected.push(['Exec', 'OpenUrl', HELP])
    expect(native.calls).toEqual(expected)
  })
})
