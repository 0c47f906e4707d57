// Each form of the video change page, used through its controls in a page
// wired to a fake shell: what the user sets reaches the run's argument list
// and the output's name.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { describeAnswer } from './streamFacts.js'

const invoke = vi.fn()
let setupElement
let VideoChange
let page

beforeAll(async () => {
  window.__SHELL__ = { invoke, listen() {} }
  setupElement = (await import('../../plugins/element.js')).setupElement
  VideoChange = (await import('../change/VideoChange.vue')).default
}, 60000)
afterAll(() => {
  delete window.__SHELL__
})

const encoded = (obj) => btoa(unescape(encodeURIComponent(JSON.stringify({ obj, args: '', data: '' }))))
const envelope = (obj) => JSON.stringify({ code: 200, message: 'success', data: encoded(obj) })
const clip = {
  id: 'V1', filepath: '/v/clip.mp4', filename: 'clip.mp4', duration: 100, size: 1000, thumb: '', is_media: true,
}
const logo = { id: 'P1', filepath: '/p/logo.png', filename: 'logo.png', width: 200, height: 100, is_media: false }

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  invoke.mockReset()
  const answers = {
    getgpustatus: envelope('0'),
    // 1281 by 720, 100 seconds, 900 kb/s, 25 pictures a second.
    describe_media: (request) => envelope(describeAnswer(request)),
    watermark_text: envelope('/tmp/videotools-1/watermark-abc.txt'),
    run_ffmpeg: new Promise(() => {}), // the reply comes after the run
  }
  invoke.mockImplementation((cmd, request) => {
    const a = answers[request.apiname]
    return Promise.resolve(typeof a === 'function' ? a(request) : (a ?? envelope('')))
  })
})
afterEach(() => {
  page?.unmount()
  page = null
})

const sent = (name) => invoke.mock.calls.map(([, r]) => r).filter((r) => r.apiname === name)

async function openWith(act) {
  page = mount(VideoChange, { attachTo: document.body, global: { plugins: [{ install: setupElement }] } })
  await flushPromises()
  page.vm.AddSelectFile([clip])
  await flushPromises()
  // The list of operations opens at the end of the document.
  await page.find('[data-test="op-select"] .el-select__wrapper').trigger('click')
  await flushPromises()
  document.querySelector(`[data-test="op-${act}"]`).click()
  await flushPromises()
}

// Ways a user sets a control.
async function typeInto(selector, text) {
  const input = page.find(selector)
  await input.setValue(text)
  await input.trigger('change')
  await flushPromises()
}
async function pressKey(selector, code) {
  await page.find(`${selector} .el-slider__button-wrapper`).trigger('keydown', { code })
  await flushPromises()
}
// The radio (or radio button) around the element with that hook.
async function check(selector) {
  const input = page.find(selector).element.closest('label').querySelector('input')
  input.checked = true
  input.dispatchEvent(new Event('change'))
  await flushPromises()
}

describe('each form sets what the run does', () => {
  it.each([
    ['change-size', 'a typed width brings the proportional height',
      () => typeInto('input[data-test="size-width"]', '640'), ['scale=640:360,setsar=1'], '/v/clip_修改640x360.mp4'],
    ['change-size', 'a typed height brings the proportional width',
      () => typeInto('input[data-test="size-height"]', '360'), ['scale=640:360,setsar=1'], '/v/clip_修改640x360.mp4'],
    ['volume', 'the slider at its end doubles the volume',
      () => pressKey('[data-test="volume-slider"]', 'End'), ['volume=2'], '/v/clip_音量2.mp4'],
    ['rotate', 'the slider at its start turns a quarter back',
      () => pressKey('[data-test="rotate-slider"]', 'Home'), ['transpose=2,pad=ceil(iw/2)*2:ceil(ih/2)*2'], '/v/clip_旋转270.mp4'],
    ['rotate', 'the slider at its end turns it half round',
      () => pressKey('[data-test="rotate-slider"]', 'End'), ['transpose=2,transpose=2,pad=ceil(iw/2)*2:ceil(ih/2)*2'], '/v/clip_旋转180.mp4'],
    ['flip', 'the vertical button turns it upside down',
      () => check('[data-test="flip-2"]'), ['vflip,pad=ceil(iw/2)*2:ceil(ih/2)*2'], '/v/clip_翻转_垂直.mp4'],
    ['frame-rate', 'the bitrate typed beside the slider',
      () => typeInto('[data-test="bitrate-slider"] .el-slider__input input', '500'), ['-b:v', '500k', '-maxrate', '500k'],
      '/v/clip_码率_500.mp4'],
    ['gif', 'width, length and picture rate',
      async () => {
        await typeInto('input[data-test="gif-width"]', '240')
        await typeInto('[data-test="gif-sec"] .el-slider__input input', '8')
        await typeInto('[data-test="gif-fps"] .el-slider__input input', '20')
      },
      ['fps=20,scale=240:round(ow/dar):flags=lanczos,setsar=1', '-t', '8'], '/v/clip.gif'],
  ])('%s: %s', async (act, _, use, expected, output) => {
    await openWith(act)
    await use()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    const list = JSON.parse(sent('run_ffmpeg')[0].extadata)
    for (const arg of expected) expect(list).toContain(arg)
    expect(list.at(-1)).toBe(output)
  })

  it('a picture watermark: the chosen picture, its place, margins, size and opacity', async () => {
    await openWith('watermark')
    expect(page.find('[data-test="start"]').attributes('disabled')).toBeDefined()
    await page.find('[data-test="wm-img-choose"]').trigger('click')
    expect(sent('selectlocationfile').map((r) => r.args)).toEqual(['img'])
    page.vm.AddSelectFile([logo])
    await flushPromises()
    expect(page.find('input[data-test="wm-img-path"]').element.value).toBe('/p/logo.png')
    await check('[data-test="wm-pos-right_bottom"]')
    await typeInto('[data-test="wm-y"] input', '30')
    await typeInto('[data-test="wm-x"] input', '40')
    await typeInto('[data-test="wm-img-width"] input', '300')
    await typeInto('[data-test="wm-img-height"] input', '150')
    await pressKey('[data-test="wm-opacity"]', 'End')
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    const list = JSON.parse(sent('run_ffmpeg')[0].extadata)
    // 1281 - 300 - 40 and 720 - 150 - 30.
    expect(list[list.indexOf('-filter_complex') + 1]).toBe(
      // The 1281-wide result is padded to even sides for the encoder.
      '[1]format=rgba,colorchannelmixer=aa=1[logo];[0:V:0][logo]overlay=941:540,pad=ceil(iw/2)*2:ceil(ih/2)*2[marked]',
    )
    expect(list.at(-1)).toBe('/v/clip_加图片水印.mp4')
    expect(localStorage.getItem('water_img')).toBe('/p/logo.png|@@|300|@@|150')
  })

  it('a text watermark: its words and size, centred, where no margins are asked', async () => {
    await openWith('watermark')
    await check('[data-test="wm-type-text"]')
    await check('[data-test="wm-pos-center"]')
    expect(page.find('[data-test="wm-y"]').exists()).toBe(false)
    await typeInto('input[data-test="wm-text"]', '样片')
    await typeInto('[data-test="wm-size"] input', '32')
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('watermark_text').map((r) => r.args)).toEqual(['样片'])
    const list = JSON.parse(sent('run_ffmpeg')[0].extadata)
    const filter = list[list.indexOf('-vf') + 1]
    expect(filter).toContain(':fontsize=32:fontcolor=#ffffff@0.3:x=(w-text_w)/2:y=(h-text_h)/2')
    expect(localStorage.getItem('water_text')).toBe('样片|@@|#ffffff|@@|32')
  })
})
