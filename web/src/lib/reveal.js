// "打开文件夹": the native side has the file manager show the file selected,
// or opens the file's folder when no file manager answers.
import { command } from './command.js'

/** Resolves with what to tell the user: '' when the file was shown. */
export async function showInFolder(path) {
  if (!path) return '没有可以显示的文件'
  try {
    const reply = await command('ShowInFolder', path)
    return reply?.code === 400 ? String(reply.message || '无法打开文件夹') : ''
  } catch (error) {
    return `无法打开文件夹：${error?.message ?? error}`
  }
}
