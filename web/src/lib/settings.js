// The help page belongs to whoever deploys the program: the native side
// knows its address and hands it out on request.
import { command, replyResult } from './command.js'

/**
 * Asks the native side for the help page's address and has it opened in the
 * browser; resolves with the address, or '' when none was given.
 */
export async function openHelpPage(call = command) {
  const address = replyResult(await call('Exec', 'GetHelpUrl'))
  if (typeof address !== 'string' || address === '') return ''
  await call('Exec', 'OpenUrl', address)
  return address
}
