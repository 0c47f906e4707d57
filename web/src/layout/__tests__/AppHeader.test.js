// The header wired to a fake window shell: a close request while jobs run
// asks in the page's own message box; "关闭" closes with the jobs agreed to be
// cancelled and holds the queues, "继续处理" leaves everything as it was.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createPinia, setActivePinia } from 'pinia'

const listeners = {}
const close = vi.fn()
const invoke = vi.fn()

let AppHeader
let setupElement
let queues
beforeAll(async () => {
  AppHeader = (await import('../AppHeader.vue')).default
  setupElement = (await import('../../plugins/element.js')).setupElement
  queues = await import('../../stores/queue.js')
  window.__SHELL__ = {
    invoke,
    close,
    listen: (event, cb) => {
      listeners[event] = cb
    },
  }
}, 60000)
afterAll(() => {
  delete window.__SHELL__
})

let wrapper
beforeEach(async () => {
  wrapper?.unmount()
  document.body.innerHTML = ''
  close.mockReset()
  invoke.mockReset()
  invoke.mockResolvedValue(JSON.stringify({ code: 0, message: 'success', data: null }))
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', component: { render: () => null } }] })
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount(AppHeader, { attachTo: document.body, global: { plugins: [router, pinia, { install: setupElement }] } })
  await flushPromises()
})

const box = () => document.querySelector('.el-message-box')
const boxButton = (text) => [...box().querySelectorAll('button')].find((b) => b.textContent.trim() === text)

async function requestClose(payload) {
  listeners['close-requested'](payload)
  await flushPromises()
  await new Promise((resolve) => setTimeout(resolve, 0))
}

describe('closing with jobs running', () => {
  it('the close button asks the shell, which alone knows what runs', async () => {
    await wrapper.find('[data-test="close"]').trigger('click')
    expect(close).toHaveBeenCalledWith(false)
    expect(box()).toBe(null)
  })

  it('"继续处理" keeps the window and its jobs', async () => {
    await requestClose('2')
    expect(box().textContent).toContain('有 2 个任务正在进行，关闭后将取消')
    boxButton('继续处理').click()
    await flushPromises()
    expect(close).not.toHaveBeenCalled()
    // Asked again, it asks again.
    await requestClose('1')
    expect(document.querySelectorAll('.el-message-box').length).toBeGreaterThan(0)
    expect(box().textContent).toContain('有 1 个任务正在进行，关闭后将取消')
  })

  it('"关闭" closes with the jobs cancelled and no queue starts another', async () => {
    await requestClose('3')
    await requestClose('3') // a second request while asking opens no second box
    expect(document.querySelectorAll('.el-message-box')).toHaveLength(1)
    boxButton('关闭').click()
    await flushPromises()
    expect(close).toHaveBeenCalledWith(true)
    const queue = queues.useTranscodeQueue()
    invoke.mockClear()
    queue.run({ id: 'A', filepath: '/v/a.mp4', format: 'mkv', facts: null })
    await flushPromises()
    expect(invoke).not.toHaveBeenCalled()
  })
})
