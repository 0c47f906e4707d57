// What the header says while the updater works and once it has ended.

/** Shown from "升级" until the updater ends. */
export const UPGRADE_STARTED_TEXT = '正在升级，升级程序完成后会在这里告诉您'
/** Shown when the updater finished its work. */
export const UPGRADE_DONE_TEXT = '升级完成，重新启动程序后即为新版本'
/** Shown when the reply brought no reason of its own. */
export const UPGRADE_FAILED_TEXT = '升级没有完成，请稍后再试'

/** The toast for an "upgrade-soft" reply (null when the call itself failed). */
export function upgradeOutcome(reply) {
  if (reply && (reply.code === 0 || reply.code === 200)) return { type: 'success', message: UPGRADE_DONE_TEXT }
  const reason = typeof reply?.message === 'string' && reply.message !== '' && reply.message !== 'success' ? reply.message : ''
  return { type: 'error', message: reason || UPGRADE_FAILED_TEXT }
}
