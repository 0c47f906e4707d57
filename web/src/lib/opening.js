// Opening a file, a folder or a web page in the desktop's default
// application. The native side answers 400 with the reason when no program
// took it (the opener ended at once with a failure, or there is none); each
// function resolves with what to tell the user, '' when it was opened.
import { command, replyResult } from './command.js'

const opened = (reply) => reply?.code === 0 || reply?.code === 200

/** What to tell the user of an open command's reply: '' when it opened, else its reason (or fallback). */
export function openProblem(reply, fallback) {
  if (opened(reply)) return ''
  const reason = typeof reply?.message === 'string' && reply.message !== '' && reply.message !== 'success' ? reply.message : ''
  return reason || fallback
}

// The problem of the reply of asking(), or why the call itself failed.
async function told(asking, fallback) {
  try {
    return openProblem(await asking(), fallback)
  } catch (error) {
    return `${fallback}：${error?.message ?? error}`
  }
}

/** Opens a file with its default application ("播放", "打开"). */
export function openFile(path, call = command) {
  if (!path) return Promise.resolve('没有可以打开的文件')
  return told(() => call('OpenFile', path), '无法打开文件')
}

/** Opens a folder in the file manager ("打开目录"). */
export function openFolder(path, call = command) {
  if (!path) return Promise.resolve('没有可以打开的文件夹')
  return told(() => call('OpenDirectory', path), '无法打开文件夹')
}

/** Opens a web page in the browser. */
export function openAddress(address, call = command) {
  if (!address) return Promise.resolve('没有可以打开的网页')
  return told(() => call('Exec', 'OpenUrl', address), '无法打开网页')
}

/**
 * The help page belongs to whoever deploys the program: the native side
 * knows its address and hands it out on request; then it opens in the browser.
 */
export async function openHelpPage(call = command) {
  let address
  try {
    address = replyResult(await call('Exec', 'GetHelpUrl'))
  } catch (error) {
    return `无法打开帮助页面：${error?.message ?? error}`
  }
  if (typeof address !== 'string' || address === '') return '没有设置帮助页面的地址'
  return openAddress(address, call)
}
