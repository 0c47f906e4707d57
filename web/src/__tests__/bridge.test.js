// The page's side of the shell: events the shell kept from before anyone
// listened reach the first subscriber.
import { afterEach, describe, expect, it, vi } from 'vitest'

afterEach(() => {
  delete window.__SHELL__
  vi.resetModules()
})

describe('bridge listen', () => {
  it('hands the first subscriber what the shell kept for the event', async () => {
    const kept = { 'open-files': ['["/v/a.mp4"]', '["/v/b.mp4"]'] }
    // As the shell does: a new hook gets the kept payloads at once.
    window.__SHELL__ = {
      listen: (event, hook) => (kept[event] ?? []).forEach((payload) => hook(payload)),
    }
    const { listen } = await import('../bridge.js')
    const first = []
    listen('open-files', (payload) => first.push(payload))
    expect(first).toEqual(['["/v/a.mp4"]', '["/v/b.mp4"]'])
  })

  it('fans one hook out to subscribers that come and go', async () => {
    let hook
    window.__SHELL__ = { listen: vi.fn((event, cb) => { hook = cb }) }
    const { listen } = await import('../bridge.js')
    const a = []
    const b = []
    const stopA = listen('message', (p) => a.push(p))
    listen('message', (p) => b.push(p))
    hook('one')
    stopA()
    hook('two')
    expect(window.__SHELL__.listen).toHaveBeenCalledTimes(1)
    expect(a).toEqual(['one'])
    expect(b).toEqual(['one', 'two'])
  })
})
