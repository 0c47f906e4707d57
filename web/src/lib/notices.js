// Desktop notices for work that ends while the user looks elsewhere: what
// each page's notice says. The shell decides whether to show them.
import { translate } from '../i18n/translate.js'

const title = (kind) => translate(`notice.${kind}`)

/** Titles by the page whose work ended, in the window's language. */
export const NOTICE_TITLES = {
  get transcode() {
    return title('transcode')
  },
  get split() {
    return title('split')
  },
  get merge() {
    return title('merge')
  },
  get change() {
    return title('change')
  },
}

/** The notice at the end of a queue: its title and the end toast's words. */
export function queueNotice(kind, toast) {
  return { title: NOTICE_TITLES[kind], body: String(toast?.message ?? '') }
}

/** The notice at the end of one job: done (with the result's name) or failed (with the reason). */
export function jobNotice(kind, { ok, name = '', reason = '' }) {
  const title = NOTICE_TITLES[kind]
  if (ok) return { title, body: name ? translate('notice.doneName', { name }) : translate('notice.done') }
  return { title, body: reason ? translate('notice.failedReason', { reason }) : translate('notice.failed') }
}
