// "打开文件夹": the native side has the file manager show the file selected,
// or opens the file's folder when no file manager answers.
import { command } from './command.js'
import { translate } from '../i18n/translate.js'

/** Resolves with what to tell the user: '' when the file was shown. */
export async function showInFolder(path) {
  if (!path) return translate('batch.nothingToShow')
  try {
    const reply = await command('ShowInFolder', path)
    return reply?.code === 400 ? String(reply.message || translate('batch.cannotOpenFolder')) : ''
  } catch (error) {
    return translate('batch.cannotOpenFolderBecause', { reason: error?.message ?? error })
  }
}
