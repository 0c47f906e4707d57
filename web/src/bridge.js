// The page's only door to the native side: a thin wrapper over the object
// the window shell injects as window.__SHELL__. Outside the shell (a plain
// browser, unit tests) calls fail softly so pages still render.

function shell() {
  return typeof window !== 'undefined' ? window.__SHELL__ : undefined
}

export function hasShell() {
  return Boolean(shell())
}

/** Sends one gateway request {apiname, args, extadata}; resolves with the reply text. */
export function invokeGateway(request) {
  const s = shell()
  if (!s || typeof s.invoke !== 'function') {
    return Promise.reject(new Error('native shell is not available'))
  }
  try {
    return Promise.resolve(s.invoke('api_gateway', request))
  } catch (err) {
    return Promise.reject(err)
  }
}

// The shell has no way to remove a listener, so each event name is hooked
// once and fanned out here to subscribers that can come and go.
const subscribers = new Map()

/** Subscribes to a native event; returns a function that unsubscribes. */
export function listen(event, callback) {
  let set = subscribers.get(event)
  const first = !set
  if (first) {
    set = new Set()
    subscribers.set(event, set)
  }
  // Subscribed before the hook: the shell hands the hook at once what arrived
  // before anyone listened (files handed to the program at its start).
  set.add(callback)
  const s = shell()
  if (first && s && typeof s.listen === 'function') {
    s.listen(event, (payload) => {
      for (const cb of [...set]) cb(payload)
    })
  }
  return () => set.delete(callback)
}

function windowCall(name, ...args) {
  const s = shell()
  if (s && typeof s[name] === 'function') s[name](...args)
}

export const minimizeWindow = () => windowCall('minimize')
/**
 * Closes the window the way the window manager does: with jobs running the
 * shell asks the page first. agreed: the user has agreed to cancel them.
 */
export const closeWindow = (agreed = false) => windowCall('close', agreed === true)
export const startDragging = () => windowCall('startDragging')
/** A desktop notice; the shell shows it only while its window is not the active one. */
export const notifyDesktop = ({ title, body }) => windowCall('notify', title, body)
