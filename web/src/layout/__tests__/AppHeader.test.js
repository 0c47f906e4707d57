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

describe('the update prompt at the start', () => {
  const newer = JSON.stringify({ obj: 'HaveNewVersion', args: '', data: '有新的版本，请升级' })
  const settled = async () => {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
  beforeEach(async () => {
    localStorage.clear()
    const { useRuntimeStore } = await import('../../stores/runtime.js')
    useRuntimeStore().checked = true
  })

  it('"暂不提醒" with "暂不升级" is remembered for seven days; the button beside the version stays', async () => {
    listeners.top_message(newer)
    await settled()
    expect(box().textContent).toContain('发现新的程序版本，是否现在进行升级？')
    box().querySelector('[data-test=update-quiet] input').click()
    await settled()
    const before = Date.now()
    boxButton('暂不升级').click()
    await settled()
    const until = Number(localStorage.getItem('update_quiet_until'))
    expect(until).toBeGreaterThanOrEqual(before + 7 * 24 * 60 * 60 * 1000)
    expect(until).toBeLessThanOrEqual(Date.now() + 7 * 24 * 60 * 60 * 1000)
    expect(wrapper.find('[data-test=upgrade-now]').exists()).toBe(true)
    expect(invoke.mock.calls.map(([, r]) => r.apiname)).not.toContain('upgrade-soft')
  })

  it('held back, the prompt does not come, but the button does', async () => {
    localStorage.setItem('update_quiet_until', String(Date.now() + 3 * 24 * 60 * 60 * 1000))
    listeners.top_message(newer)
    await settled()
    expect(document.querySelector('.el-message-box')).toBe(null)
    expect(wrapper.find('[data-test=upgrade-now]').exists()).toBe(true)
  })

  it('"暂不升级" alone remembers nothing', async () => {
    listeners.top_message(newer)
    await settled()
    boxButton('暂不升级').click()
    await settled()
    expect(localStorage.getItem('update_quiet_until')).toBe(null)
  })
})
