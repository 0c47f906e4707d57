// Decoding of the gateway's reply envelope {code, message, data}, where data
// is base64 of UTF-8 JSON {obj, args, data}.
import { decodeMember, replyKind } from './wire.js'

/** Base64 (standard alphabet) to text, read as strict UTF-8. Throws on bad input. */
export function base64ToUtf8(b64) {
  const binary = atob(b64)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return new TextDecoder('utf-8', { fatal: true }).decode(bytes)
}

function tryParse(text) {
  try {
    return { ok: true, value: JSON.parse(text) }
  } catch {
    return { ok: false }
  }
}

/** Decodes a payload that is base64 of JSON; null when it is not. */
export function decodePayload(data) {
  if (typeof data !== 'string' || data === '') return null
  try {
    return JSON.parse(base64ToUtf8(data))
  } catch {
    return null
  }
}

/**
 * Turns the reply text of the command apiname (with its args, which name the
 * sub-command of "exec") into the record the pages read: data decoded when it
 * can be, and data.obj parsed when the command's reply holds a JSON text
 * (lib/wire.js); an obj that is no JSON then stays as it came. A reply that
 * is not JSON at all becomes an empty code-0 reply, so pages simply see no
 * result.
 */
export function decodeReply(text, apiname, args) {
  const parsed = tryParse(text)
  if (!parsed.ok || parsed.value === null || typeof parsed.value !== 'object') {
    return { code: 0, message: String(text), data: null }
  }
  const reply = parsed.value
  const payload = decodePayload(reply.data)
  if (payload !== null) reply.data = payload
  const data = reply.data
  if (data && typeof data === 'object' && data.obj !== '') {
    const obj = decodeMember(replyKind(apiname, args), data.obj)
    if (obj.ok) data.obj = obj.value
  }
  return reply
}

/**
 * Reads the reply of the service fetch. Returns the service's own answer
 * (obj parsed), the whole reply when the payload has no obj, {status: 404}
 * when the reply carries no data, or null when the answer cannot be read.
 */
export function decodeServiceReply(text) {
  const parsed = tryParse(text)
  if (!parsed.ok || parsed.value === null || typeof parsed.value !== 'object') return null
  const reply = parsed.value
  if (reply.data == null || reply.data === '') return { status: 404 }
  const payload = decodePayload(reply.data)
  if (payload === null || typeof payload !== 'object') return null
  if (payload.obj == null || payload.obj === '') {
    reply.data = payload
    return reply
  }
  if (typeof payload.obj !== 'string') return payload.obj
  const obj = tryParse(payload.obj)
  return obj.ok ? obj.value : null
}
