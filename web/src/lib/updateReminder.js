// When the update prompt may open by itself, and what a check asked for on
// the settings page answered. "暂不提醒" on the prompt holds it back for
// QUIET_DAYS (the "立即更新" button beside the version stays); the choice is
// kept in the page's local storage, as the language is.

export const UPDATE_QUIET_KEY = 'update_quiet_until'
export const QUIET_DAYS = 7
const QUIET_MS = QUIET_DAYS * 24 * 60 * 60 * 1000

// The words of the native "check-update" reply's obj.
export const NEWER_VERSION = 'newer'
export const LATEST_VERSION = 'latest'

/** The text stored when "暂不提醒" is chosen at `now` (milliseconds): the end of the quiet time. */
export function quietUntil(now) {
  return String(now + QUIET_MS)
}

/**
 * Whether the prompt may open by itself at `now`, given the stored text
 * (null when none). Anything unreadable, and an end further away than the
 * quiet time itself (a clock set back since), holds nothing back.
 */
export function promptMayOpenAt(stored, now) {
  if (typeof stored !== 'string' || !/^\d+$/.test(stored)) return true
  const until = Number(stored)
  return !(now < until && until - now <= QUIET_MS)
}

/** The stored text, null when there is none or the storage cannot be read. */
export function storedQuiet(storage) {
  try {
    return storage?.getItem(UPDATE_QUIET_KEY) ?? null
  } catch {
    return null
  }
}

/** Remembers "暂不提醒" chosen at `now`; a storage that refuses is left as it is. */
export function rememberQuiet(storage, now) {
  try {
    storage?.setItem(UPDATE_QUIET_KEY, quietUntil(now))
  } catch {
    // the prompt simply comes again at the next start
  }
}

/**
 * What a "check-update" reply says: { kind: 'newer' }, { kind: 'latest' }, or
 * { kind: 'failed', message } with the native reason ('' when it gave none;
 * a call that failed itself is passed as null).
 */
export function checkUpdateAnswer(reply) {
  const obj = reply?.code === 200 ? reply.data?.obj : undefined
  if (obj === NEWER_VERSION) return { kind: 'newer' }
  if (obj === LATEST_VERSION) return { kind: 'latest' }
  const message = typeof reply?.message === 'string' && reply.message !== 'success' ? reply.message : ''
  return { kind: 'failed', message }
}
