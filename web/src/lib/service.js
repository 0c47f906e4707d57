// What the pages read from the answers of the maker's service and of the
// local system commands behind the home page.
import { translate } from '../i18n/translate.js'


/** Service path of the advertisement list. */
export const BANNERS_PATH = '/video/recharge/advs/0'

/** Every hardware tile showing one text (of the window's language) in place of facts. */
const allTiles = (key) => {
  const text = () => translate(key)
  return Object.freeze({
    get cpu() {
      return text()
    },
    get mem() {
      return text()
    },
    get display() {
      return text()
    },
  })
}

/** The tiles while the system information is on its way: no invented values. */
export const LOADING_DEVICE = allTiles('service.reading')
/** The tiles when no system information came. */
export const UNREAD_DEVICE = allTiles('service.unread')

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}


/** The system information of a "get-device-info" reply, or null when it brought none. */
export function deviceFromReply(reply) {
  if (reply?.code !== 200 || !isRecord(reply.data) || !isRecord(reply.data.obj)) return null
  const { cpu, mem, display } = reply.data.obj
  const card = String(display ?? '').trim()
  return { cpu: String(cpu ?? ''), mem: String(mem ?? ''), display: card || translate('service.noGraphics') }
}

/** The software entries of a "SoftInfo" reply; empty unless it brought a list. */
export function softwareFromReply(reply) {
  if (reply?.code !== 200 || !isRecord(reply.data)) return []
  const list = reply.data.obj
  // An empty list travels as the text "[]", which holds no "{" and stays text.
  if (!Array.isArray(list)) return []
  return list.filter((entry) => isRecord(entry) && entry.uuid != null)
}

/**
 * Banners from the service's answer {status, data}: the entries of a status-200
 * answer that can be shown (a picture and a link), in the service's order.
 */
export function bannersFromAnswer(answer) {
  if (!isRecord(answer) || Number(answer.status) !== 200 || !Array.isArray(answer.data)) return []
  return answer.data
    .filter((item) => isRecord(item) && typeof item.icon === 'string' && item.icon !== '')
    .map((item) => ({
      id: item.id,
      icon: item.icon,
      name: String(item.name ?? ''),
      link: typeof item.link === 'string' ? item.link : '',
    }))
}

/** True when the service fetch got the service's own answer. */
export function serviceAnswered(answer) {
  return isRecord(answer) && Number(answer.status) === 200
}

/**
 * True when a reply of an "Exec" service command carries the service's result.
 * Without the service the native side sends its empty reply (code 0, no data).
 */
export function serviceReplied(reply) {
  return reply?.code === 200 && isRecord(reply.data)
}
