// The video change page wired to a fake shell: a run opens the global
// progress dialog, its end closes it, and the result row shows the path the
// runner reported.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { describeAnswer, videoFacts } from './streamFacts.js'

const invoke = vi.fn()
let setupElement
let VideoChange
let useProgressStore

beforeAll(async () => {
  window.__SHELL__ = { invoke, listen() {} }
  setupElement = (await import('../../plugins/element.js')).setupElement
  VideoChange = (await import('../change/VideoChange.vue')).default
  useProgressStore = (await import('../../stores/progress.js')).useProgressStore
}, 60000)
afterAll(() => {
  delete window.__SHELL__
})

const envelope = (obj, code = 200) =>
  JSON.stringify({ code, message: code === 200 ? 'success' : 'disk full', data: code === 200 ? btoa(unescape(encodeURIComponent(JSON.stringify({ obj, args: '', data: '' })))) : null })
// The answer of a job's command: how its job ended.
const outcome = (kind, args = '', data = '') =>
  JSON.stringify({ code: 0, message: 'success', data: btoa(unescape(encodeURIComponent(JSON.stringify({ obj: kind, args, data })))) })
// The tool's own description of a file, as "getvideoinfo" answers: it names the file.
const toolText = (filepath, size) => `Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '${filepath}':\n` +
  '  Duration: 00:01:40.00, start: 0.000000, bitrate: 900 kb/s\n' +
  `  Stream #0:0: Video: h264 (High), yuv420p, ${size}, 800 kb/s, 25 fps\n  Stream #0:1: Audio: aac, 44100 Hz`
let answers
// The picture size of each file the fake native side knows; others are 1281 by 720.
let sizes
beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  answers = {
    getgpustatus: envelope('0'),
    getvideoinfo: (request) => envelope(toolText(request.args, sizeOf(request.args).join('x'))),
    describe_media: (request) => envelope(describeAnswer(request, (path) => {
      const [width, height] = sizeOf(path)
      return videoFacts({ width, height })
    })),
    watermark_text: envelope('/tmp/videotools-1/watermark-abc.txt'),
    run_ffmpeg: new Promise(() => {}), // the reply comes after the run
    cut_video: new Promise(() => {}),
  }
  invoke.mockReset()
  sizes = {}
  invoke.mockImplementation((cmd, request) => {
    const a = answers[request.apiname]
    return Promise.resolve(typeof a === 'function' ? a(request) : (a ?? envelope('')))
  })
})
const sizeOf = (path) => sizes[path] ?? [1281, 720]
// Element Plus hands data-test to the input element itself.
const inputValue = (page, hook) => page.find(`input[data-test="${hook}"]`).element.value
const sent = (name) => invoke.mock.calls.map(([, r]) => r).filter((r) => r.apiname === name)

const clip = { id: 'V1', filepath: '/v/clip.mp4', filename: 'clip.mp4', duration: 100, size: 1000, thumb: '', is_media: true }

async function openWith(act) {
  const page = mount(VideoChange, { attachTo: document.body, global: { plugins: [{ install: setupElement }] } })
  await flushPromises()
  page.vm.AddSelectFile([clip, { ...clip, id: 'V2', filepath: '/v/second.mp4' }])
  await flushPromises()
  page.vm.$.setupState.chooseOperation(act)
  await flushPromises()
  return page
}

// Starts the form's run and lets the runner report its success with the path.
async function finishRun(page, path) {
  await page.find('[data-test="start"]').trigger('click')
  await flushPromises()
  page.vm.FFmpegProgress(`V1:::successful,${path}`)
  await flushPromises()
}

describe('video change page', () => {
  it('refuses a picture operation for a file whose facts show no picture, and says why', async () => {
    const page = mount(VideoChange, { attachTo: document.body, global: { plugins: [{ install: setupElement }] } })
    await flushPromises()
    const facts = { bitrate: 192, video: null, audio: { codec: 'aac', channels: 2, bitrate: 192 }, audioStreams: 1 }
    answers.describe_media = (request) => envelope(describeAnswer(request, () => facts))
    page.vm.AddSelectFile([{ ...clip, filepath: '/v/song.m4a' }])
    await flushPromises()
    page.vm.$.setupState.chooseOperation('rotate')
    page.vm.$.setupState.args.rotate = 90
    await flushPromises()
    expect(page.find('[data-test="change-refusal"]').text()).toBe('这个文件没有画面，无法旋转')
    expect(page.find('[data-test="start"]').attributes('disabled')).toBeDefined()
    page.vm.$.setupState.chooseOperation('volume')
    page.vm.$.setupState.args.volume = 2
    await flushPromises()
    expect(page.find('[data-test="change-refusal"]').exists()).toBe(false)
    expect(page.find('[data-test="start"]').attributes('disabled')).toBeUndefined()
    page.unmount()
  })

  it('a typed width keeps the shape of a picture with wide pixels', async () => {
    const page = mount(VideoChange, { attachTo: document.body, global: { plugins: [{ install: setupElement }] } })
    await flushPromises()
    const facts = { video: { codec: 'h264', width: 720, height: 576, sampleAspect: '64:45' }, audio: null }
    answers.describe_media = (request) => envelope(describeAnswer(request, () => facts))
    page.vm.AddSelectFile([clip])
    await flushPromises()
    page.vm.$.setupState.chooseOperation('change-size')
    await flushPromises()
    await page.find('input[data-test="size-width"]').setValue('1024')
    await page.find('input[data-test="size-width"]').trigger('input')
    await flushPromises()
    expect(inputValue(page, 'size-height')).toBe('576')
    page.unmount()
  })

  it('an odd width shows, once typed, the even one the run uses, with the reason under the fields', async () => {
    const page = await openWith('change-size')
    await flushPromises()
    const width = page.find('input[data-test="size-width"]')
    await width.setValue('641') // an input event, as a key press gives
    await flushPromises()
    expect(page.find('[data-test="size-even-hint"]').text()).toBe('宽度 641 改为 642：编码器只接受偶数的宽和高')
    // The side worked out is even at once: 720 × 641 / 1281 is 360.3.
    expect(inputValue(page, 'size-height')).toBe('360')
    await width.trigger('change') // the field is left
    await flushPromises()
    expect(inputValue(page, 'size-width')).toBe('642')
    expect(page.find('[data-test="size-even-hint"]').text()).toBe('宽度 641 改为 642：编码器只接受偶数的宽和高')
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    const list = JSON.parse(sent('run_ffmpeg')[0].extadata)
    expect(list).toContain('scale=642:360,setsar=1')
    expect(list.at(-1)).toBe('/v/clip_修改642x360.mp4')
    // An even size says nothing.
    await width.setValue('640')
    await flushPromises()
    expect(page.find('[data-test="size-even-hint"]').exists()).toBe(false)
    page.unmount()
  })

  it('an odd height typed makes the width worked out from it even too', async () => {
    const page = await openWith('change-size')
    await flushPromises()
    await page.find('input[data-test="size-height"]').setValue('361')
    await flushPromises()
    // 1281 × 361 / 720 is 642.3.
    expect(inputValue(page, 'size-width')).toBe('642')
    expect(page.find('[data-test="size-even-hint"]').text()).toBe('高度 361 改为 362：编码器只接受偶数的宽和高')
    await page.find('input[data-test="size-height"]').trigger('change')
    await flushPromises()
    expect(inputValue(page, 'size-height')).toBe('362')
    page.unmount()
  })

  it('uses the first video only and fills the form from its facts', async () => {
    const page = await openWith('change-size')
    expect(sent('describe_media').map((r) => JSON.parse(r.args))).toEqual([['/v/clip.mp4']])
    expect(sent('getvideoinfo')).toEqual([])
    expect(page.find('[data-test="change-heading"]').text()).toBe('视频处理 -修改尺寸')
    expect(inputValue(page, 'size-old-width')).toBe('1281')
    expect(page.find('[data-test="start"]').attributes('disabled')).toBeDefined()
    page.unmount()
  })

  it('a run opens the dialog; the result row shows the path the runner took', async () => {
    const page = await openWith('rotate')
    page.vm.$.setupState.args.rotate = 90
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    const [run] = sent('run_ffmpeg')
    expect(run.args).toBe('V1')
    expect(JSON.parse(run.extadata)).toEqual([
      '-hide_banner', '-y', '-i', '/v/clip.mp4', '-map', '0:V:0', '-vf', 'transpose=1,pad=ceil(iw/2)*2:ceil(ih/2)*2',
      '-c:v', 'libx264', '-preset', 'medium', '-pix_fmt', 'yuv420p', '-crf', '20',
      '-map', '0:a?', '-map', '0:s?', '-c:a', 'copy', '-c:s', 'copy', '-map_metadata', '0', '-map_chapters', '0',
      '-progress', 'pipe:1', '/v/clip_旋转90.mp4',
    ])
    const progress = useProgressStore()
    expect(progress).toMatchObject({ open: true, taskId: 'V1', percent: 0 })

    page.vm.FFmpegProgress('V1:::50,100')
    expect(progress).toMatchObject({ open: true, percent: 50, title: '正在处理' })
    page.vm.FFmpegProgress('V1:::successful,/v/clip_旋转90 (1).mp4')
    await flushPromises()
    expect(progress).toMatchObject({ open: false, taskId: '' })
    expect(inputValue(page, 'result-path')).toBe('/v/clip_旋转90 (1).mp4')
    await page.find('[data-test="show-in-folder"]').trigger('click')
    await flushPromises()
    expect(sent('showinfolder').map((r) => r.args)).toEqual(['/v/clip_旋转90 (1).mp4'])
    page.unmount()
  })

  it('takes the size of a file whose name holds other sizes from its facts, not from its name', async () => {
    // The names the resize itself gives its results.
    const named = '/v/clip_修改640x360_修改320x180.mp4'
    sizes[named] = [320, 180]
    const page = mount(VideoChange, { attachTo: document.body, global: { plugins: [{ install: setupElement }] } })
    await flushPromises()
    page.vm.AddSelectFile([{ ...clip, filepath: named, filename: 'clip_修改640x360_修改320x180.mp4' }])
    await flushPromises()
    page.vm.$.setupState.chooseOperation('change-size')
    await flushPromises()
    expect(['size-old-width', 'size-old-height'].map((hook) => inputValue(page, hook))).toEqual(['320', '180'])
    page.unmount()
  })

  it('another video brings its own size and sends the old result away', async () => {
    const page = await openWith('change-size')
    page.vm.$.setupState.args.width = 640
    page.vm.$.setupState.args.height = 360
    await flushPromises()
    await finishRun(page, '/v/clip_修改640x360.mp4')
    expect(page.find('[data-test="result-row"]').exists()).toBe(true)
    expect(page.find('[data-test="start"]').attributes('disabled')).toBeUndefined()

    sizes['/v/other.mp4'] = [480, 270]
    page.vm.AddSelectFile([{ ...clip, id: 'V3', filepath: '/v/other.mp4' }])
    await flushPromises()
    expect(['size-old-width', 'size-width', 'size-height'].map((hook) => inputValue(page, hook))).toEqual([
      '480', '480', '270',
    ])
    expect(page.find('[data-test="start"]').attributes('disabled')).toBeDefined()
    expect(page.find('[data-test="result-row"]').exists()).toBe(false)
    page.unmount()
  })

  it('a result goes when the watermark type changes', async () => {
    const page = await openWith('watermark')
    page.vm.$.setupState.args.img = { filepath: '/p/logo.png', width: 200, height: 100 }
    await flushPromises()
    await finishRun(page, '/v/clip_加图片水印.mp4')
    expect(page.find('[data-test="result-row"]').exists()).toBe(true)
    page.vm.$.setupState.args.type = 'text'
    await flushPromises()
    expect(page.find('[data-test="result-row"]').exists()).toBe(false)
    page.unmount()
  })

  it('a failed run closes the dialog and leaves no result', async () => {
    let finishRun
    answers.run_ffmpeg = new Promise((resolve) => { finishRun = resolve })
    const page = await openWith('volume')
    page.vm.$.setupState.args.volume = 0
    page.vm.$.setupState.result = '/v/old.mp4'
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(page.find('[data-test="result-row"]').exists()).toBe(false)
    page.vm.FFmpegProgress('V1:::30,100')
    finishRun(outcome('failed', '文件已损坏：clip.mp4', 'moov atom not found'))
    await flushPromises()
    expect(useProgressStore()).toMatchObject({ open: false, taskId: '' })
    expect(page.find('[data-test="result-row"]').exists()).toBe(false)
    // A late progress text of that run does not reopen the dialog.
    page.vm.FFmpegProgress('V1:::40,100')
    expect(useProgressStore().open).toBe(false)
    page.unmount()
  })

  it('a cancelled run closes the dialog when its reply comes', async () => {
    let finishRun
    answers.run_ffmpeg = new Promise((resolve) => { finishRun = resolve })
    const page = await openWith('flip')
    page.vm.$.setupState.args.flip = 1
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(useProgressStore().open).toBe(true)
    finishRun(outcome('cancelled', '已取消'))
    await flushPromises()
    expect(useProgressStore().open).toBe(false)
    expect(page.find('[data-test="result-row"]').exists()).toBe(false)
    page.unmount()
  })

  it('the success text still sets the result when the reply of the run came first', async () => {
    answers.run_ffmpeg = Promise.resolve(outcome('done', '/v/clip_旋转180.mp4'))
    const page = await openWith('rotate')
    page.vm.$.setupState.args.rotate = 180
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(useProgressStore().open).toBe(false)
    page.vm.FFmpegProgress('V1:::successful,/v/clip_旋转180.mp4')
    await flushPromises()
    expect(inputValue(page, 'result-path')).toBe('/v/clip_旋转180.mp4')
    expect(useProgressStore().open).toBe(false)
    // A success text of another task is not this page's result.
    page.vm.FFmpegProgress('other:::successful,/v/else.mp4')
    await flushPromises()
    expect(inputValue(page, 'result-path')).toBe('/v/clip_旋转180.mp4')
    page.unmount()
  })

  it('a text watermark goes through a file written by the native side; the memory is kept', async () => {
    const hostile = `It's "q": a,b;c 100% \\ 中文`
    const page = await openWith('watermark')
    const args = page.vm.$.setupState.args
    args.type = 'text'
    args.text.text = hostile
    args.text.color = '#ff0000'
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('watermark_text').map((r) => r.args)).toEqual([hostile])
    const list = JSON.parse(sent('run_ffmpeg')[0].extadata)
    const filter = list[list.indexOf('-vf') + 1]
    expect(filter).toContain('textfile=/tmp/videotools-1/watermark-abc.txt:expansion=none:')
    expect(filter).not.toContain('中文')
    expect(localStorage.getItem('water_text')).toBe(`${hostile}|@@|#ff0000|@@|20`)
    expect(localStorage.getItem('water_img')).toBe('|@@|0|@@|0')
    page.unmount()
  })

  it('a run carries the stamp of the file its facts were read from, and its text file belongs to the run', async () => {
    answers.describe_media = (request) =>
      envelope(describeAnswer(request, () => ({ ...videoFacts(), stamp: '1000:1798000000123456789' })))
    const page = await openWith('watermark')
    const args = page.vm.$.setupState.args
    args.type = 'text'
    args.pos = 'right_bottom'
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('watermark_text').map((r) => r.extadata)).toEqual(['V1'])
    const run = JSON.parse(sent('run_ffmpeg')[0].extadata)
    expect(run.planned).toEqual([{ path: '/v/clip.mp4', stamp: '1000:1798000000123456789' }])
    expect(run.args.at(-1)).toBe('/v/clip_加文字水印.mp4')
    page.unmount()
  })

  it('no run starts when the text file cannot be written', async () => {
    answers.watermark_text = envelope('', 500)
    const page = await openWith('watermark')
    page.vm.$.setupState.args.type = 'text'
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('watermark_text')).toHaveLength(1)
    expect(sent('run_ffmpeg')).toHaveLength(0)
    expect(useProgressStore().open).toBe(false)
    page.unmount()
  })

  it('an odd size is raised to even before the run, and the form shows it', async () => {
    const page = await openWith('change-size')
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click') // disabled: nothing is sent
    expect(sent('run_ffmpeg')).toHaveLength(0)
    page.vm.$.setupState.args.width = '641'
    page.vm.$.setupState.onWidth('641')
    await flushPromises()
    expect(page.vm.$.setupState.args.height).toBe(360)
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(JSON.parse(sent('run_ffmpeg')[0].extadata)).toContain('scale=642:360,setsar=1')
    expect(inputValue(page, 'size-width')).toBe('642')
    page.unmount()
  })
})

describe('cut form', () => {
  const SOURCE = { codec: 'h264', exact: true, frame: 0.04, duration: 100, key_frames: [0, 2, 4, 6, 8, 98] }
  const settle = async () => {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 200))
    await flushPromises()
  }
  const stillTimes = () => sent('frame_still').map((r) => Number(r.extadata))
  beforeEach(() => {
    answers.cut_source = envelope(SOURCE)
    answers.frame_still = envelope('data:image/jpeg;base64,AA==')
  })
  const planOf = (request) => {
    const { start, end, mode } = JSON.parse(request.extadata)
    const from = mode === 'fast' ? Math.max(...SOURCE.key_frames.filter((k) => k <= start)) : start
    return { mode, start: from, end, length: end - from, whole_encode: false, pieces: [{ encode: false, start: from, end }] }
  }

  it('steps a picture and jumps to key frames, moving the fields and the stills', async () => {
    invoke.mockImplementation((cmd, request) =>
      Promise.resolve(request.apiname === 'cut_plan' ? envelope(planOf(request)) : answers[request.apiname] ?? envelope('')))
    const page = await openWith('cut')
    await settle()
    expect(sent('cut_source').map((r) => r.args)).toEqual(['/v/clip.mp4'])
    expect(inputValue(page, 'cut-start')).toBe('00:00:00.000')
    expect(inputValue(page, 'cut-end')).toBe('00:01:40.000')
    expect(page.find('[data-test="cut-mode-exact"]').classes()).toContain('is-active')

    await page.find('[data-test="cut-start-next-key"]').trigger('click')
    await page.find('[data-test="cut-start-next-key"]').trigger('click')
    await page.find('[data-test="cut-start-next-frame"]').trigger('click')
    await settle()
    expect(inputValue(page, 'cut-start')).toBe('00:00:04.040')
    await page.find('[data-test="cut-start-prev-frame"]').trigger('click')
    await page.find('[data-test="cut-start-prev-frame"]').trigger('click')
    await page.find('[data-test="cut-end-prev-key"]').trigger('click')
    await settle()
    expect(inputValue(page, 'cut-start')).toBe('00:00:03.960')
    expect(inputValue(page, 'cut-end')).toBe('00:01:38.000')
    expect(stillTimes().slice(-2)).toEqual([3.96, 97.96])
    expect(page.find('[data-test="cut-start-still"] img').attributes('src')).toBe('data:image/jpeg;base64,AA==')

    const typed = page.find('input[data-test="cut-end"]')
    typed.element.value = '0:07.51'
    await typed.trigger('input')
    await typed.trigger('change')
    await settle()
    expect(inputValue(page, 'cut-end')).toBe('00:00:07.520')
    expect(page.find('[data-test="cut-plan"]').text()).toContain('结果长 3.560 秒')
    page.unmount()
  })

  it('tells what the cut keeps from the streams that came with the key frames', async () => {
    answers.cut_source = envelope({
      ...SOURCE,
      streams: [
        { index: 0, kind: 'video', codec: 'h264' },
        { index: 1, kind: 'audio', codec: 'aac', language: 'chi' },
        { index: 2, kind: 'audio', codec: 'aac', language: 'eng' },
        { index: 3, kind: 'subtitle', codec: 'mov_text', language: 'eng' },
      ],
      chapters: [{ start: 0, end: 50 }, { start: 50, end: 100 }],
    })
    invoke.mockImplementation((cmd, request) =>
      Promise.resolve(request.apiname === 'cut_plan' ? envelope(planOf(request)) : answers[request.apiname] ?? envelope('')))
    const page = await openWith('cut')
    await settle()
    expect(page.find('[data-test="cut-kept"]').text()).toBe('保留 2 条音轨、1 条字幕、范围内的章节')
    page.unmount()
  })

  it('the fast mode shows where the copy really starts; the run sends the cut and shows its proof', async () => {
    invoke.mockImplementation((cmd, request) =>
      Promise.resolve(request.apiname === 'cut_plan' ? envelope(planOf(request)) : answers[request.apiname] ?? envelope('')))
    const page = await openWith('cut')
    await settle()
    page.vm.$.setupState.args.time = [3.04, 7.52]
    await page.find('[data-test="cut-mode-fast"] input').setValue(true)
    await settle()
    expect(page.find('[data-test="cut-plan"]').text()).toBe('实际从关键帧 00:00:02.000 开始复制，结果长 5.520 秒')
    expect(page.find('[data-test="cut-fast-still"]').attributes('data-time')).toBe('2')
    expect(stillTimes()).toContain(2)

    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('cut_video').map((r) => [r.args, JSON.parse(r.extadata)])).toEqual([
      // Named by where the copy really starts: the key frame of the plan.
      ['V1', { filepath: '/v/clip.mp4', start: 3.04, end: 7.52, mode: 'fast', output: '/v/clip_截取_2.000-7.52.mp4' }],
    ])
    expect(sent('run_ffmpeg')).toHaveLength(0)
    page.vm.FFmpegCutProof({ id: 'V1', path: '/v/clip_截取_2.000-7.52.mp4', mode: 'fast', start: 2, length: 5.52, difference: 0, video: 5.52, audio: 5.52 })
    page.vm.FFmpegProgress('V1:::successful,/v/clip_截取_2.000-7.52.mp4')
    await flushPromises()
    expect(inputValue(page, 'result-path')).toBe('/v/clip_截取_2.000-7.52.mp4')
    expect(page.find('[data-test="cut-proof"]').text()).toBe(
      '校验通过：起点 00:00:02.000（画面差 0.00），长度 5.520 秒，声音 5.520 秒',
    )
    page.unmount()
  })

  it('a fast cut started before the form\'s plan came asks for the plan first and is named by its start', async () => {
    invoke.mockImplementation((cmd, request) =>
      Promise.resolve(request.apiname === 'cut_plan' ? envelope(planOf(request)) : answers[request.apiname] ?? envelope('')))
    const page = await openWith('cut')
    await settle()
    page.vm.$.setupState.args = { ...page.vm.$.setupState.args, time: [4.4, 7.52], mode: 'fast', modeChosen: true }
    await flushPromises()
    // At once: the form waits a moment before it asks for its plan.
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    const plans = sent('cut_plan').map((r) => JSON.parse(r.extadata))
    expect(plans).toContainEqual({ start: 4.4, end: 7.52, mode: 'fast' })
    expect(sent('cut_video').map((r) => JSON.parse(r.extadata).output)).toEqual(['/v/clip_截取_4.000-7.52.mp4'])
    page.unmount()
  })

  it('a refused cut says why under the form and offers no result', async () => {
    let finishCut
    answers.cut_video = new Promise((resolve) => { finishCut = resolve })
    const page = await openWith('cut')
    await settle()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    finishCut(outcome('failed', '截取结果的第一帧与所选起点的画面不符（平均差 9.000，相邻帧 1.000）'))
    await flushPromises()
    expect(page.find('[data-test="cut-failure"]').text()).toBe(
      '截取失败，没有留下结果：截取结果的第一帧与所选起点的画面不符（平均差 9.000，相邻帧 1.000）',
    )
    expect(page.find('[data-test="result-row"]').exists()).toBe(false)
    expect(useProgressStore().open).toBe(false)
    page.unmount()
  })
})
