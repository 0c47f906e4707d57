// Closing the window while jobs run: the shell keeps the window and sends
// the page this event, its payload the number of jobs running; the page asks
// the user and, if they agree, closes with the jobs cancelled.
import { translate } from '../i18n/translate.js'

export const CLOSE_REQUEST_EVENT = 'close-requested'

/** The number of running jobs a close request names, or null when it names none. */
export function runningJobsOf(payload) {
  const text = String(payload ?? '').trim()
  if (!/^[0-9]+$/.test(text)) return null
  const count = Number(text)
  return count > 0 ? count : null
}

/** The question put to the user: {message, title, options} for a confirmation box. */
export function closeQuestion(count) {
  return {
    message: translate('closing.question', { count }),
    title: translate('closing.title'),
    options: {
      confirmButtonText: translate('closing.close'),
      cancelButtonText: translate('closing.keep'),
      confirmButtonClass: 'close-question__close',
      cancelButtonClass: 'close-question__keep',
      type: 'warning',
    },
  }
}
