// What the header says while the updater works and once it has ended.

import { translate } from '../i18n/translate.js'

/** The toast for an "upgrade-soft" reply (null when the call itself failed). */
export function upgradeOutcome(reply) {
  if (reply && (reply.code === 0 || reply.code === 200)) return { type: 'success', message: translate('header.upgradeDone') }
  const reason = typeof reply?.message === 'string' && reply.message !== '' && reply.message !== 'success' ? reply.message : ''
  return { type: 'error', message: reason || translate('header.upgradeFailed') }
}
