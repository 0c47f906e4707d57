// The names the page and the native side exchange (../wire.json, checked
// against both sides' sources by a test) and how each payload is decoded:
// by what its kind says it holds, never by what its text looks like.
import WIRE from '../wire.json'

/** How the event kind obj is carried and taken, or null for a kind the native side does not send. */
export function eventKind(obj) {
  return typeof obj === 'string' && Object.hasOwn(WIRE.events, obj) ? WIRE.events[obj] : null
}

/**
 * What the reply's obj of a command holds ("text", "json" or "value"), from
 * the command's name as the gateway sees it and, for "exec", its sub-command.
 * Null for a name the native side does not handle.
 */
export function replyKind(apiname, args) {
  const name = String(apiname).toLowerCase()
  if (!Object.hasOwn(WIRE.commands, name)) return null
  if (name === 'exec' && Object.hasOwn(WIRE.exec, args)) return WIRE.exec[args].reply
  return WIRE.commands[name].reply
}

/**
 * A member that holds a JSON text when its kind says "json": its value, or
 * {ok: false} when the text is no JSON. Any other kind passes as it came.
 */
export function decodeMember(kind, value) {
  if (kind !== 'json' || typeof value !== 'string') return { ok: true, value }
  try {
    return { ok: true, value: JSON.parse(value) }
  } catch {
    return { ok: false }
  }
}
