// The content host wired to a fake window shell: events reach the shown
// page's exposed methods, drops turn into "drop_files" only where the page
// takes files, and "WebProcess" drives the progress dialog.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createPinia, setActivePinia } from 'pinia'

const listeners = {}
const invoke = vi.fn()

let AppView
let setupElement
beforeAll(async () => {
  // Element Plus is large to transform; load it once, before the tests.
  AppView = (await import('../AppView.vue')).default
  setupElement = (await import('../../plugins/element.js')).setupElement
  window.__SHELL__ = {
    invoke,
    listen: (event, cb) => {
      listeners[event] = cb
    },
  }
}, 60000)
afterAll(() => {
  delete window.__SHELL__
})

const received = []
const mounted = []
const FilePage = defineComponent({
  setup(_, { expose }) {
    expose({
      AddSelectFile: (args, data) => received.push(['AddSelectFile', args, data]),
      FFmpegProgress: (args, data) => received.push(['FFmpegProgress', args, data]),
      FFmpegCancelled: (args, data) => received.push(['FFmpegCancelled', args, data]),
    })
    return () => h('div', 'files')
  },
})
const PlainPage = defineComponent({ render: () => h('div', 'plain') })

const reply = JSON.stringify({ code: 0, message: 'success', data: null })
const gatewayCalls = () => invoke.mock.calls.map(([, request]) => request.apiname)

async function mountHost(path) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/files', component: FilePage },
      { path: '/plain', component: PlainPage },
    ],
  })
  const pinia = createPinia()
  setActivePinia(pinia)
  router.push(path)
  await router.isReady()
  const wrapper = mount(AppView, {
    attachTo: document.body,
    global: { plugins: [router, pinia, { install: setupElement }] },
  })
  mounted.push(wrapper)
  await flushPromises()
  return { wrapper, router }
}

const send = (event, record) => listeners[event](typeof record === 'string' ? record : JSON.stringify(record))

describe('content host', () => {
  beforeEach(() => {
    mounted.splice(0).forEach((w) => w.unmount())
    received.length = 0
    invoke.mockReset()
    invoke.mockResolvedValue(reply)
  })

  it('sends "exec" "Loaded" once, when first shown', async () => {
    await mountHost('/files')
    mounted.pop().unmount()
    await mountHost('/files')
    expect(invoke.mock.calls.filter(([, r]) => r.apiname === 'exec' && r.args === 'Loaded')).toHaveLength(1)
  })

  it('hands page events to the shown page with (args, data)', async () => {
    await mountHost('/files')
    send('message', { obj: 'FFmpegProgress', args: 'ABC:::30,120', data: '正在处理程序' })
    send('message', { obj: 'AddSelectFile', args: JSON.stringify([{ id: 'A', filepath: '/v/a.mp4' }]), data: '' })
    expect(received).toEqual([
      ['FFmpegProgress', 'ABC:::30,120', '正在处理程序'],
      ['AddSelectFile', [{ id: 'A', filepath: '/v/a.mp4' }], ''],
    ])
  })

  it('logs "出错了:" when the shown page lacks the method', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountHost('/plain')
    send('message', { obj: 'SelectDirectoryData', args: '/v', data: '' })
    expect(error).toHaveBeenCalledWith('出错了:', expect.any(Error))
    error.mockRestore()
  })

  it.each([
    ['/files', ['drop_files']],
    ['/plain', []],
  ])('a drop on %s sends %j', async (path, expected) => {
    await mountHost(path)
    invoke.mockClear()
    send('file-drop', ['/v/a.mp4'])
    await flushPromises()
    expect(gatewayCalls()).toEqual(expected)
    if (expected.length) expect(invoke.mock.calls[0][1].args).toBe('["/v/a.mp4"]')
  })

  it.each([
    ['50', true],
    ['100', false],
    ['0', false],
  ])('"WebProcess" %s leaves the dialog open: %s', async (value, open) => {
    await mountHost('/plain')
    const { useProgressStore } = await import('../../stores/progress.js')
    send('message', { obj: 'WebProcess', args: '50', data: '正在下载' })
    send('message', { obj: 'WebProcess', args: value, data: '正在下载' })
    await nextTick()
    expect(useProgressStore().open).toBe(open)
  })

  it('gives a run\'s events to the queue that runs it, whichever page is shown; others reach the page', async () => {
    const video = { codec: 'h264', width: 64, height: 48 }
    const facts = { video, audio: null, streams: [{ index: 0, kind: 'video', ...video }], chapters: [] }
    const described = JSON.stringify({
      code: 200, message: 'success',
      data: Buffer.from(JSON.stringify({ obj: [{ filepath: '/v/q.mp4', facts }], data: '' })).toString('base64'),
    })
    invoke.mockImplementation((_, request) => {
      if (request.apiname === 'run_ffmpeg') return new Promise(() => {})
      return Promise.resolve(request.apiname === 'describe_media' ? described : reply)
    })
    await mountHost('/files')
    const { useTranscodeQueue } = await import('../../stores/queue.js')
    const queue = useTranscodeQueue()
    queue.add([{ id: 'Q', filename: 'q.mp4', filepath: '/v/q.mp4', duration: 8 }])
    await queue.start()
    send('message', { obj: 'FFmpegProgress', args: 'Q:::2,8', data: '' })
    send('message', { obj: 'FFmpegProgress', args: 'OTHER:::2,8', data: '' })
    send('message', { obj: 'FFmpegCancelled', args: 'Q', data: '已取消' })
    send('message', { obj: 'FFmpegCancelled', args: 'OTHER', data: '已取消' })
    expect(received).toEqual([
      ['FFmpegProgress', 'OTHER:::2,8', ''],
      ['FFmpegCancelled', 'OTHER', '已取消'],
    ])
    expect(queue.rows[0].data).toMatchObject({ state: 'cancelled' })
  })

  it('a page without "FFmpegCancelled" is no fault', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountHost('/plain')
    send('message', { obj: 'FFmpegCancelled', args: 'X', data: '已取消' })
    expect(error).not.toHaveBeenCalled()
    error.mockRestore()
  })
})
