// What the settings page reads from the replies of the setting commands.

/** The folder in a reply (data.obj), or null when the reply carries none. */
export function folderFromReply(reply) {
  if (reply?.code !== 200 || !reply.data || typeof reply.data !== 'object') return null
  const folder = reply.data.obj
  return typeof folder === 'string' && folder !== '' ? folder : null
}

/** The stored GPU switch: on only when the reply's data.obj is "1". */
export function gpuFromReply(reply) {
  if (reply?.code !== 200 || !reply.data || typeof reply.data !== 'object') return null
  return String(reply.data.obj) === '1'
}
