// Batch pages wired to a fake shell: the page methods the content host calls
// drive the rows, the queue and the commands sent.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'

const invoke = vi.fn()
let setupElement
let VideoTranscode
let VideoMerge

beforeAll(async () => {
  window.__SHELL__ = { invoke, listen() {} }
  setupElement = (await import('../../plugins/element.js')).setupElement
  VideoTranscode = (await import('../transcode/VideoTranscode.vue')).default
  VideoMerge = (await import('../merge/VideoMerge.vue')).default
}, 60000)
afterAll(() => {
  delete window.__SHELL__
})

const reply = JSON.stringify({ code: 0, message: 'success', data: null })
beforeEach(() => {
  invoke.mockReset()
  invoke.mockResolvedValue(reply)
})

const records = [
  { id: 'A', filename: 'a.mp4', filepath: '/v/a.mp4', duration: 5, thumb: '' },
  { id: 'B', filename: 'b.mov', filepath: '/v/b.mov', duration: 7, thumb: '' },
]
const sent = (name) => invoke.mock.calls.map(([, r]) => r).filter((r) => r.apiname === name)

async function mountPage(Page) {
  const wrapper = mount(Page, { attachTo: document.body, global: { plugins: [{ install: setupElement }] } })
  await flushPromises()
  return wrapper
}

describe('conversion page', () => {
  it('runs the rows one after another and marks them finished', async () => {
    const page = await mountPage(VideoTranscode)
    page.vm.AddSelectFile(records)
    page.vm.AddSelectFile([records[0]])
    await flushPromises()
    expect(page.findAll('[data-test="row"]')).toHaveLength(2)

    await page.find('[data-test="start"]').trigger('click')
    expect(sent('run_ffmpeg').map((r) => [r.args, JSON.parse(r.extadata).at(-1)])).toEqual([['A', '/v/a.mp4']])

    page.vm.FFmpegProgress('A:::successful,/v/a (2).mp4')
    await flushPromises()
    expect(page.find('[data-test="row-done"]').attributes('data-output')).toBe('/v/a (2).mp4')
    expect(sent('run_ffmpeg').map((r) => r.args)).toEqual(['A', 'B'])
    page.unmount()
  })

  it('marks a failed job, frees it and goes on with the next', async () => {
    const page = await mountPage(VideoTranscode)
    page.vm.AddSelectFile(records)
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    page.vm.error('处理出错了，请检查:ffmpeg')
    await flushPromises()
    expect(page.find('[data-test="row-error"]').text()).toBe('出错：处理出错了，请检查:ffmpeg')
    expect(sent('run_ffmpeg').map((r) => r.args)).toEqual(['A', 'B'])
    page.vm.error('again')
    await flushPromises()
    expect(page.find('[data-test="start"]').text()).toBe('开始转换')
    page.unmount()
  })
})

describe('merge page', () => {
  it('opens the dialog at start, closes it and empties the list on success', async () => {
    const page = await mountPage(VideoMerge)
    page.vm.AddSelectFile(records)
    page.vm.SelectDirectoryData('/out')
    await flushPromises()
    invoke.mockReturnValueOnce(new Promise(() => {})) // the merge reply comes after the run
    await page.find('[data-test="start"]').trigger('click')
    expect(JSON.parse(sent('merge-video')[0].args)).toEqual({
      file: [{ id: 'A', filepath: '/v/a.mp4' }, { id: 'B', filepath: '/v/b.mov' }],
      dir: '/out',
    })
    page.vm.FFmpegProgress('x:::50,200')
    page.vm.FFmpegProgress('MergeVideo:::successful,/out/merged.mp4')
    await flushPromises()
    expect(page.emitted('WebProcessBar')).toEqual([['1.0', '正在合并中'], ['25.0', '正在合并中'], [100, '合并完成']])
    expect(page.find('[data-test="empty"]').exists()).toBe(true)
    page.unmount()
  })

  it.each([
    ['an error event', (page) => page.vm.error('处理出错了')],
    ['the reply without a success', () => {}],
  ])('closes the dialog and ends busy after %s', async (_, fail) => {
    const page = await mountPage(VideoMerge)
    page.vm.AddSelectFile(records)
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    fail(page)
    await flushPromises()
    const bars = page.emitted('WebProcessBar')
    expect(Number(bars.at(-1)[0])).toBe(0)
    expect(page.find('[data-test="start"]').text()).toBe('开始合并')
    expect(page.findAll('[data-test="row"]').map((r) => r.attributes('data-status'))).toEqual(['0', '0'])
    page.unmount()
  })
})
