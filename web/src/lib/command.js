// The command client every page uses: one gateway call per user action.
import { invokeGateway } from '../bridge.js'
import { decodeReply, decodeServiceReply } from './reply.js'

/** Gateway arguments are texts: records and lists travel as JSON, nothing as "". */
export function toArgText(value) {
  if (value === undefined || value === null) return ''
  if (typeof value === 'object') return JSON.stringify(value)
  return String(value)
}

/** Builds the gateway request; the native side only knows lower-case names. */
export function buildRequest(name, args, extadata) {
  return {
    apiname: String(name).toLowerCase(),
    args: toArgText(args),
    extadata: toArgText(extadata),
  }
}

/** Calls a native command; resolves with the decoded reply, rejects only when the call itself fails. */
export async function command(name, args, extadata) {
  const request = buildRequest(name, args, extadata)
  const text = await invokeGateway(request)
  return decodeReply(text, request.apiname, request.args)
}

/** Asks the native side to fetch a path from the service; null when the answer is unreadable. */
export async function serviceFetch(path) {
  const text = await invokeGateway({ apiname: 'http_get', args: String(path), extadata: '' })
  return decodeServiceReply(text)
}

/** The result of a successful reply (data.obj), or undefined. */
export function replyResult(reply) {
  if (!reply || reply.code !== 200 || !reply.data || typeof reply.data !== 'object') return undefined
  return reply.data.obj
}
