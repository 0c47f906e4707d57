// Batch pages wired to a fake shell: the page methods the content host calls
// drive the rows, the queue and the commands sent; the queue lives in a
// persisted store, so it outlives the page and a restart.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'

// Mounting the pages with their Element Plus parts is slow on a busy machine.
vi.setConfig({ testTimeout: 30000 })

const invoke = vi.fn()
let setupElement
let VideoTranscode
let VideoSplit
let VideoMerge
let ProcessDialog
let stores

beforeAll(async () => {
  window.__SHELL__ = { invoke, listen() {} }
  setupElement = (await import('../../plugins/element.js')).setupElement
  VideoTranscode = (await import('../transcode/VideoTranscode.vue')).default
  VideoSplit = (await import('../split/VideoSplit.vue')).default
  VideoMerge = (await import('../merge/VideoMerge.vue')).default
  ProcessDialog = (await import('../../layout/ProcessDialog.vue')).default
  stores = await import('../../stores/queue.js')
}, 180000)
afterAll(() => {
  delete window.__SHELL__
})

// A run's event as the window routes it: to the queues, whichever page is shown.
const toQueues = (obj, args) => stores.routeToQueues(stores.useQueues(), obj, args)

const reply = (extra = {}) => JSON.stringify({ code: 0, message: 'success', data: null, ...extra })
// The answer of a job's command: how its job ended.
const outcome = (kind, args = '', data = '', code = 0) =>
  reply({ code, data: Buffer.from(JSON.stringify({ obj: kind, args, data })).toString('base64') })
const encoded = (obj) => Buffer.from(JSON.stringify({ obj, data: '' })).toString('base64')

// Answers of tool runs are held until the test ends the run, as the native
// side answers only when the tool has exited.
let runs
let pinia
function newPinia() {
  pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  setActivePinia(pinia)
  return pinia
}
beforeEach(() => {
  localStorage.clear()
  newPinia()
  runs = new Map()
  invoke.mockReset()
  invoke.mockImplementation((_, request) => {
    if (request.apiname === 'run_ffmpeg' || request.apiname === 'merge-video' || request.apiname === 'split_video') {
      return new Promise((resolve) => runs.set(request.args.startsWith('{') ? 'merge' : request.args, resolve))
    }
    if (request.apiname === 'describe_media') return Promise.resolve(reply({ code: 200, data: encoded(describeAnswer(request.args)) }))
    if (request.apiname === 'merge_check') return Promise.resolve(reply({ code: 200, data: encoded(checkAnswer(JSON.parse(request.args))) }))
    return Promise.resolve(reply())
  })
  checkAnswer = losslessCheck
})

// Every file holds H.264 and AAC, which MP4 takes as they are.
const h264aac = {
  container: 'mov,mp4', duration: 5, videoStreams: 1, audioStreams: 1,
  video: { codec: 'h264', profile: 'High', pixelFormat: 'yuv420p', width: 64, height: 48, frameRate: 25 },
  audio: { codec: 'aac', profile: 'LC', sampleRate: 44100, layout: 'stereo', channels: 2 },
}
h264aac.streams = [{ index: 0, kind: 'video', ...h264aac.video }, { index: 1, kind: 'audio', ...h264aac.audio }]
h264aac.chapters = []
h264aac.tags = {}
const describeAnswer = (args) => JSON.parse(args).map((filepath) => ({ filepath, facts: h264aac }))

// The native merge check, as the page receives it: by default every file
// is alike and the result goes to /out.
const losslessCheck = ({ files }) => ({
  route: 'lossless',
  findings: [],
  output: '/out/x_合并_20250101.mp4',
  files: files.map((filepath) => ({ filepath, facts: h264aac, differences: [], convert: false })),
})
let checkAnswer

const records = [
  { id: 'A', filename: 'a.mp4', filepath: '/v/a.mp4', duration: 5, thumb: '' },
  { id: 'B', filename: 'b.mov', filepath: '/v/b.mov', duration: 7, thumb: '' },
]
const sent = (name) => invoke.mock.calls.map(([, r]) => r).filter((r) => r.apiname === name)
const rowsShown = (page) =>
  page.findAll('[data-test="row"]').map((r) => ({
    id: r.attributes('data-id'),
    state: r.attributes('data-state'),
    label: r.find('[data-test="row-state"]').exists() ? r.find('[data-test="row-state"]').text() : null,
    error: r.find('[data-test="row-error"]').exists() ? r.find('[data-test="row-error"]').text() : null,
    detail: r.find('[data-test="row-detail"]').exists() ? r.find('[data-test="row-detail"]').text() : null,
  }))

async function mountPage(Page) {
  const wrapper = mount(Page, { attachTo: document.body, global: { plugins: [pinia, { install: setupElement }] } })
  await flushPromises()
  return wrapper
}

async function startedTranscode() {
  const page = await mountPage(VideoTranscode)
  page.vm.AddSelectFile(records)
  await flushPromises()
  await page.find('[data-test="start"]').trigger('click')
  await flushPromises()
  return page
}

describe('conversion page', () => {
  it('runs the rows one after another and marks them finished', async () => {
    const page = await mountPage(VideoTranscode)
    page.vm.AddSelectFile(records)
    page.vm.AddSelectFile([records[0]])
    await flushPromises()
    expect(page.findAll('[data-test="row"]')).toHaveLength(2)

    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    // An MP4 row starts on the first format it can be converted to.
    expect(sent('run_ffmpeg').map((r) => [r.args, JSON.parse(r.extadata).args.at(-1)])).toEqual([['A', '/v/a.flv']])

    toQueues('FFmpegProgress', 'A:::5,5') // at 100 % the run has not ended yet
    await flushPromises()
    expect(page.find('[data-test="row-done"]').exists()).toBe(false)
    toQueues('FFmpegProgress', 'A:::successful,/v/a (2).mp4')
    runs.get('A')(reply())
    await flushPromises()
    expect(page.find('[data-test="row-done"]').attributes('data-output')).toBe('/v/a (2).mp4')
    expect(sent('run_ffmpeg').map((r) => r.args)).toEqual(['A', 'B'])
    page.unmount()
  })

  it('skips a row set to its own format and says when a start has nothing to do', async () => {
    const page = await mountPage(VideoTranscode)
    page.vm.AddSelectFile(records)
    await flushPromises()
    const queue = stores.useTranscodeQueue()
    // Each row set to its file's own format, as "批量修改" can.
    queue.setRowFormat(queue.rows[0], 'mp4')
    queue.setRowFormat(queue.rows[1], 'mov')
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('run_ffmpeg')).toEqual([])
    expect(page.findAll('[data-test="row-state"]').map((el) => el.text())).toEqual(['无需转换', '无需转换'])
    const toasts = [...document.querySelectorAll('.el-message')].map((el) => el.textContent.trim())
    expect(toasts).toContain('列表中的文件都已按当前设置处理完成，没有需要处理的文件')
    page.unmount()
  })

  it('names a finished row\'s result, which opens it, and shows it in its folder', async () => {
    const page = await startedTranscode()
    toQueues('FFmpegProgress', 'A:::successful,/v/a (2).mp4')
    await flushPromises()
    const name = page.find('[data-test="result-name"]')
    expect(name.text()).toBe('a (2).mp4')
    await name.trigger('click')
    expect(sent('openfile').map((r) => r.args)).toEqual(['/v/a (2).mp4'])

    await page.find('[data-test="show-in-folder"]').trigger('click')
    await flushPromises()
    expect(sent('showinfolder').map((r) => r.args)).toEqual(['/v/a (2).mp4'])
    expect(document.querySelector('.el-message--warning')).toBeNull()

    // A result that was moved away since: the native side says so.
    invoke.mockImplementationOnce(() => Promise.resolve(reply({ code: 400, message: '文件已不存在：a (2).mp4' })))
    await page.find('[data-test="show-in-folder"]').trigger('click')
    await flushPromises()
    const toasts = [...document.querySelectorAll('.el-message')].map((el) => el.textContent.trim())
    expect(toasts).toContain('文件已不存在：a (2).mp4')
    page.unmount()
  })

  it('says per row whether its format copies or re-encodes, and fails an unreadable file with its reason', async () => {
    const unreadable = { id: 'C', filename: 'c.mp4', filepath: '/v/c.mp4', duration: 3, thumb: '' }
    invoke.mockImplementation((_, request) => {
      if (request.apiname === 'run_ffmpeg') return new Promise((resolve) => runs.set(request.args, resolve))
      if (request.apiname !== 'describe_media') return Promise.resolve(reply())
      const answer = JSON.parse(request.args).map((filepath) =>
        filepath === unreadable.filepath
          ? { filepath, error: '文件已损坏：c.mp4', detail: '/v/c.mp4: Invalid data found when processing input' }
          : { filepath, facts: h264aac })
      return Promise.resolve(reply({ code: 200, data: encoded(answer) }))
    })
    const page = await mountPage(VideoTranscode)
    page.vm.AddSelectFile([...records, unreadable])
    await flushPromises()
    const queue = stores.useTranscodeQueue()
    queue.rows[1].data.format = 'wmv'
    await flushPromises()
    const plans = () => page.findAll('[data-test="row-plan"]').map((p) => [p.attributes('data-id'), p.text()])
    expect(plans()).toEqual([
      ['A', '无损'], ['B', '需重新编码'], ['C', '文件已损坏：c.mp4'],
    ])

    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    const { args, expect: result } = JSON.parse(sent('run_ffmpeg')[0].extadata)
    expect(args.slice(args.indexOf('-c:v:0') - 2, args.indexOf('-c:v:0') + 6)).toEqual(['-map', '0:0', '-c:v:0', 'copy', '-map', '0:1', '-c:a:0', 'copy'])
    expect(result.streams.map((s) => [s.kind, s.codec])).toEqual([['video', 'h264'], ['audio', 'aac']])
    runs.get('A')(reply())
    await flushPromises()
    expect(JSON.parse(sent('run_ffmpeg')[1].extadata).args).toContain('wmv2')
    runs.get('B')(reply())
    await flushPromises()
    expect(sent('run_ffmpeg').map((r) => r.args)).toEqual(['A', 'B'])
    expect(rowsShown(page)[2]).toMatchObject({ state: 'failed', error: '出错：文件已损坏：c.mp4', detail: null })
    await page.find('[data-test="row-detail-toggle"]').trigger('click')
    expect(rowsShown(page)[2].detail).toBe('/v/c.mp4: Invalid data found when processing input')
    page.unmount()
  })

  it('marks a failed run with the reason its answer gives, the tool\'s line behind "详情", and goes on with the next', async () => {
    const page = await startedTranscode()
    runs.get('A')(outcome('failed', '没有权限写入：/v', { detail: '/v/a.mkv: Permission denied', kind: 'no_permission' }))
    await flushPromises()
    expect(rowsShown(page)[0]).toMatchObject({ state: 'failed', error: '出错：没有权限写入：/v', detail: null })
    const toggle = page.find('[data-test="row-detail-toggle"]')
    expect(toggle.text()).toBe('详情')
    await toggle.trigger('click')
    expect(rowsShown(page)[0].detail).toBe('/v/a.mkv: Permission denied')
    expect(toggle.text()).toBe('收起详情')
    expect(sent('run_ffmpeg').map((r) => r.args)).toEqual(['A', 'B'])
    runs.get('B')(reply())
    await flushPromises()
    expect(rowsShown(page)[1]).toMatchObject({ state: 'failed', error: '出错：处理失败' })
    expect(page.findAll('[data-test="row-detail-toggle"]')).toHaveLength(1) // nothing behind a bare failure
    expect(page.find('[data-test="start"]').text()).toBe('开始转换')
    page.unmount()
  })

  it('cancels the running row with its own button; "已取消" shows and the queue goes on', async () => {
    const page = await startedTranscode()
    const cancels = page.findAll('[data-test="row-cancel"]')
    expect(cancels).toHaveLength(1) // only the running row
    await cancels[0].trigger('click')
    expect(sent('cancel_ffmpeg').map((r) => r.args)).toEqual(['A'])
    toQueues('FFmpegCancelled', 'A')
    runs.get('A')(outcome('cancelled', '已取消'))
    await flushPromises()
    expect(rowsShown(page)[0]).toMatchObject({ state: 'cancelled', label: '已取消', error: null })
    expect(sent('run_ffmpeg').map((r) => r.args)).toEqual(['A', 'B'])
    page.unmount()
  })

  it('"停止" cancels the running row and empties the rest of the queue', async () => {
    const page = await startedTranscode()
    await page.find('[data-test="stop"]').trigger('click')
    expect(sent('cancel_ffmpeg').map((r) => r.args)).toEqual(['A'])
    runs.get('A')(outcome('cancelled', '已取消')) // the answer alone also tells
    await flushPromises()
    expect(rowsShown(page).map((r) => [r.state, r.label])).toEqual([['cancelled', '已取消'], ['idle', null]])
    expect(sent('run_ffmpeg')).toHaveLength(1)
    expect(page.find('[data-test="stop"]').exists()).toBe(false)
    expect(page.find('[data-test="start"]').text()).toBe('开始转换')
    page.unmount()
  })

  it('keeps its rows and their progress while the page is away, and after a restart', async () => {
    const page = await startedTranscode()
    page.unmount()
    // Away from the page: the queue still takes the run's events.
    const queue = stores.useTranscodeQueue()
    expect(stores.routeToQueues(stores.useQueues(), 'FFmpegProgress', 'A:::3,6')).toBe(true)
    const back = await mountPage(VideoTranscode)
    expect(rowsShown(back).map((r) => r.state)).toEqual(['running', 'waiting'])
    expect(back.find('[data-test="row-progress"]').text()).toContain('50%')
    back.unmount()
    expect(queue.running.id).toBe('A')

    // A restart: a new store restored from storage; nothing runs any more.
    newPinia()
    const again = await mountPage(VideoTranscode)
    expect(rowsShown(again).map((r) => [r.state, r.label])).toEqual([['unfinished', '未完成'], ['unfinished', '未完成']])
    await again.find('[data-test="start"]').trigger('click')
    expect(sent('run_ffmpeg').map((r) => r.args)).toEqual(['A', 'A'])
    again.unmount()
  })

  it('shows the row\'s time left once its run has a rate, and the queue\'s range on the bar', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    try {
      vi.setSystemTime(0)
      const page = await startedTranscode()
      // The tool's clock at 1, 1.5 and 2 s, 1 media second per second; its
      // first block came 1.2 s after the start.
      for (const [at, position] of [[1200, 1], [1700, 1.5], [2200, 2]]) {
        expect(page.find('[data-test="row-eta"]').exists()).toBe(false)
        vi.setSystemTime(at)
        toQueues('FFmpegProgress', `A:::${Math.floor(position)},5,at=${position},of=5,speed=1`)
        await flushPromises()
      }
      // 3 s of media at 1 per second and 0.2 s of lead.
      expect(page.find('[data-test="row-eta"]').text()).toBe('剩余 约 0:04')
      expect(page.find('[data-test="queue-eta"]').text()).toBe('约 1 分钟内')
      page.unmount()
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('split page', () => {
  it('cuts every piece to the frame unless the fast mode is chosen', async () => {
    const page = await mountPage(VideoSplit)
    expect(page.find('[data-test="split-mode-hint"]').text()).toContain('每段正好为分割间隔')
    page.vm.AddSelectFile([records[0]])
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('run_ffmpeg')).toHaveLength(0)
    expect(sent('split_video').map((r) => [r.args, JSON.parse(r.extadata)])).toEqual([
      ['A', { filepath: records[0].filepath, sec: '3600', output: '/v/a_分割_%3d.mp4', mode: 'exact' }],
    ])
    toQueues('FFmpegProgress', 'A:::successful,/v/a_分割_%3d.mp4')
    runs.get('A')(reply())
    await flushPromises()
    expect(rowsShown(page)).toMatchObject([{ id: 'A', state: 'done' }])
    page.unmount()
  })

  it('keeps a finished row with its pieces, their lengths and "打开文件夹"', async () => {
    const page = await mountPage(VideoSplit)
    await page.find('[data-test="split-mode-fast"] input').setValue(true)
    expect(page.find('[data-test="split-mode-hint"]').text()).toContain('每段从关键帧开始')
    page.vm.AddSelectFile([records[0]])
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(JSON.parse(sent('split_video')[0].extadata)).toMatchObject({ output: '/v/a_分割_%3d.mp4', mode: 'fast' })
    const pieces = ['000', '001', '002', '003'].map((n, k) => ({ path: `/v/a_分割_${n}.mp4`, seconds: k < 3 ? 1.5 : 0.5 }))
    expect(stores.routeToQueues(stores.useQueues(), 'FFmpegPieces', { id: 'A', pieces })).toBe(true)
    toQueues('FFmpegProgress', 'A:::successful,/v/a_分割_%3d.mp4')
    runs.get('A')(reply())
    await flushPromises()

    expect(rowsShown(page)).toMatchObject([{ id: 'A', state: 'done' }])
    expect(page.find('[data-test="result-count"]').text()).toBe('共 4 段')
    const listed = () => page.findAll('[data-test="result-piece"]').map((p) => [p.find('a').text(), p.find('span').text()])
    expect(listed()).toEqual([['a_分割_000.mp4', '00:00:02'], ['a_分割_001.mp4', '00:00:02'], ['a_分割_002.mp4', '00:00:02']])
    await page.find('[data-test="result-more"]').trigger('click')
    expect(listed().at(-1)).toEqual(['a_分割_003.mp4', '00:00:01'])
    await page.find('[data-test="show-in-folder"]').trigger('click')
    await flushPromises()
    expect(sent('showinfolder').map((r) => r.args)).toEqual(['/v/a_分割_000.mp4'])
    expect(page.find('[data-test="start"]').text()).toBe('开始分割')
    page.unmount()
  })

  it('tells before the start what the pieces keep, by the mode', async () => {
    const film = { id: 'F', filename: 'film.mkv', filepath: '/v/film.mkv', duration: 3, thumb: '' }
    const facts = {
      streams: [
        { index: 0, kind: 'video', codec: 'h264' },
        { index: 1, kind: 'audio', codec: 'aac', language: 'chi' },
        { index: 2, kind: 'audio', codec: 'aac', language: 'eng' },
        { index: 3, kind: 'subtitle', codec: 'subrip', language: 'chi' },
      ],
      chapters: [{}, {}],
    }
    invoke.mockImplementation((_, request) => {
      if (request.apiname !== 'describe_media') return Promise.resolve(reply())
      const answer = JSON.parse(request.args).map((filepath) => ({ filepath, facts }))
      return Promise.resolve(reply({ code: 200, data: encoded(answer) }))
    })
    const page = await mountPage(VideoSplit)
    page.vm.AddSelectFile([film])
    await flushPromises()
    const plan = () => page.find('[data-test="row-plan"]').text()
    expect(plan()).toBe('每段保留 2 条音轨、1 条字幕、段内的章节')
    await page.find('[data-test="split-mode-fast"] input').setValue(true)
    await flushPromises()
    expect(plan()).toBe('每段保留 2 条音轨、1 条字幕；快速分割不保留章节（2 个）')
    page.unmount()
  })

  it('saves the interval once when it is committed, and a late stored value does not replace it', async () => {
    let answerStored
    invoke.mockImplementation((_, request) =>
      request.apiname === 'getdefaultsplitsec'
        ? new Promise((resolve) => (answerStored = resolve))
        : Promise.resolve(reply()),
    )
    const page = await mountPage(VideoSplit)
    const input = page.find('input[data-test="split-sec"]')
    // Typed key by key: each keystroke is an "input" event.
    for (const text of ['', '2', '20']) {
      input.element.value = text
      await input.trigger('input')
    }
    expect(sent('setdefaultsplitsec')).toHaveLength(0)
    await input.trigger('change')
    expect(sent('setdefaultsplitsec').map((r) => r.args)).toEqual(['20'])
    answerStored(reply({ code: 200, data: encoded('3600') }))
    await flushPromises()
    expect(input.element.value).toBe('20')
    page.unmount()
  })

  it.each([
    ['1:30', '90'],
    ['90s', '90'],
    ['1:00:00', '3600'],
  ])('takes the interval %s as minutes and seconds and stores its seconds', async (typed, stored) => {
    const page = await mountPage(VideoSplit)
    const input = page.find('input[data-test="split-sec"]')
    input.element.value = typed
    await input.trigger('input')
    await input.trigger('change')
    await flushPromises()
    expect(sent('setdefaultsplitsec').map((r) => r.args)).toEqual([stored])
    expect(input.element.value).toBe(stored)
    page.unmount()
  })

  it('refuses an interval of 0 with the reason: nothing is stored and nothing runs', async () => {
    const page = await mountPage(VideoSplit)
    page.vm.AddSelectFile(records)
    await flushPromises()
    const input = page.find('input[data-test="split-sec"]')
    input.element.value = '0'
    await input.trigger('input')
    await input.trigger('change')
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(sent('setdefaultsplitsec')).toHaveLength(0)
    expect(sent('run_ffmpeg')).toHaveLength(0)
    const toasts = [...document.querySelectorAll('.el-message')].map((el) => el.textContent.trim())
    expect(toasts.filter((t) => t === '分割间隔须为大于 0 的整数秒')).toHaveLength(2)
    page.unmount()
  })
})

describe('merge page', () => {
  async function startedMerge() {
    const page = await mountPage(VideoMerge)
    const dialog = mount(ProcessDialog, { attachTo: document.body, global: { plugins: [pinia, { install: setupElement }] } })
    page.vm.AddSelectFile(records)
    page.vm.SelectDirectoryData('/out')
    await flushPromises()
    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    return { page, dialog }
  }
  const progressStore = async () => (await import('../../stores/progress.js')).useProgressStore()

  it('opens the cancellable dialog at start, follows the merge and closes on success', async () => {
    const { page, dialog } = await startedMerge()
    expect(JSON.parse(sent('merge-video')[0].args)).toEqual({
      file: [{ id: 'A', filepath: '/v/a.mp4' }, { id: 'B', filepath: '/v/b.mov' }],
      dir: '/out',
      convert: false,
    })
    const progress = await progressStore()
    expect([progress.open, progress.percent, progress.title, progress.taskId]).toEqual([true, 1, '正在合并中', 'MergeVideo'])
    expect(document.querySelector('[data-test="process-cancel"]').textContent.trim()).toBe('取消')
    toQueues('FFmpegProgress', 'MergeVideo:::50,200')
    expect([progress.percent, progress.label]).toEqual([25, '25.0%'])
    toQueues('FFmpegProgress', 'MergeVideo:::successful,/out/merged.mp4')
    await flushPromises()
    expect([progress.open, progress.percent, progress.title, progress.taskId]).toEqual([false, 100, '合并完成', ''])
    expect(page.find('[data-test="empty"]').exists()).toBe(true)
    page.unmount()
    dialog.unmount()
  })

  it('the dialog\'s time left stays steady over the merge\'s parts, the pauses between them and the fast join', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    let mounted = null
    try {
      vi.setSystemTime(0)
      mounted = await startedMerge()
      const progress = await progressStore()
      // Two parts of 30 s written at twice their pace with a 3 s check after
      // each, then the join, as fast as copying: 120 units in all.
      const shown = []
      let at = 1000
      const block = async (units) => {
        at += 500
        vi.setSystemTime(at)
        toQueues('FFmpegProgress', `MergeVideo:::${units},120`)
        await flushPromises()
        if (progress.eta && shown.at(-1) !== progress.eta) shown.push(progress.eta)
      }
      for (const part of [0, 1]) {
        for (let t = 1; t <= 30; t++) await block(part * 30 + t)
        at += 3000
      }
      for (const units of [75, 90, 105]) await block(units)
      expect(document.querySelector('[data-test="process-eta"]').textContent.trim()).toBe('剩余 约 1 分钟内')
      // Down in steps, never back up: one run's estimate jumped from 0:46 to 2:58 after the first pause.
      expect(shown).toEqual(['剩余 约 1–2 分钟', '剩余 约 1 分钟内'])
    } finally {
      mounted?.page.unmount()
      mounted?.dialog.unmount()
      vi.useRealTimers()
    }
  })

  it('"取消" in the dialog cancels the merge; the rows show "已取消"', async () => {
    const { page, dialog } = await startedMerge()
    document.querySelector('[data-test="process-cancel"]').click()
    expect(sent('cancel_ffmpeg').map((r) => r.args)).toEqual(['MergeVideo'])
    toQueues('FFmpegCancelled', 'MergeVideo')
    runs.get('merge')(outcome('cancelled', '已取消', '', 200))
    await flushPromises()
    expect((await progressStore()).open).toBe(false)
    expect(rowsShown(page).map((r) => r.label)).toEqual(['已取消', '已取消'])
    expect(page.find('[data-test="start"]').text()).toBe('开始合并')
    page.unmount()
    dialog.unmount()
  })

  it('closes the dialog and ends busy when the merge answers without a success', async () => {
    const { page, dialog } = await startedMerge()
    runs.get('merge')(reply({ code: 200 }))
    await flushPromises()
    expect((await progressStore()).open).toBe(false)
    expect(page.find('[data-test="start"]').text()).toBe('开始合并')
    expect(rowsShown(page).map((r) => r.state)).toEqual(['idle', 'idle'])
    page.unmount()
    dialog.unmount()
  })

  // The second file's sound is 48 kHz where the first's is 44.1 kHz.
  const convertCheck = ({ files }) => ({
    route: 'convert',
    findings: [{ kind: 'convert', file: 'b.mov', fields: ['sampleRate'] }],
    output: '/home/u/Videos/a_合并_20250101.mp4',
    files: files.map((filepath, at) => ({
      filepath,
      facts: at === 0 ? h264aac : { ...h264aac, audio: { ...h264aac.audio, sampleRate: 48000 } },
      differences: at === 0 ? [] : ['sampleRate'],
      convert: at !== 0,
    })),
  })
  const checkRows = (page) =>
    page.findAll('[data-test="check-row"]').map((row) => row.findAll('td').map((td) => td.text().replace(/\s+/g, ' ')))
  const differing = (page) =>
    page.findAll('[data-differs="true"]').map((cell) => [cell.element.closest('tr').dataset.filepath, cell.attributes('data-key'), cell.text()])
  const checkedLists = () => sent('merge_check').map((r) => JSON.parse(r.args).files)
  async function listed(dir = '/out') {
    const page = await mountPage(VideoMerge)
    page.vm.AddSelectFile(records)
    page.vm.SelectDirectoryData(dir)
    await flushPromises()
    return page
  }

  it('shows the files side by side with what differs marked, and agreeing converts', async () => {
    checkAnswer = convertCheck
    const page = await listed()
    expect(JSON.parse(sent('merge_check').at(-1).args)).toEqual({ files: ['/v/a.mp4', '/v/b.mov'], dir: '/out' })
    expect(page.findAll('[data-test="merge-check-table"] th').map((th) => th.text())).toEqual([
      '文件', '容器', '视频编码', '尺寸', '帧率', '像素格式', '音频编码', '采样率', '声道', '时长', '音轨/字幕',
    ])
    expect(checkRows(page)).toEqual([
      ['a.mp4', 'MP4/MOV', 'H.264', '64×48', '25 fps', 'yuv420p', 'AAC', '44100 Hz', '立体声', '00:00:05', '1 条音轨'],
      ['b.mov需转换', 'MP4/MOV', 'H.264', '64×48', '25 fps', 'yuv420p', 'AAC', '48000 Hz', '立体声', '00:00:05', '1 条音轨'],
    ])
    expect(differing(page)).toEqual([['/v/b.mov', 'sampleRate', '48000 Hz']])
    expect(page.find('[data-differs="true"]').classes()).toContain('is-different')
    const summary = page.find('[data-test="merge-summary"]')
    expect([summary.text(), summary.attributes('data-tone')]).toEqual(['需要先转换 1 个文件：b.mov（采样率不同）', 'warning'])

    const start = page.find('[data-test="start"]')
    expect([start.text(), start.attributes('disabled')]).toEqual(['转换后合并', undefined])
    await start.trigger('click')
    await flushPromises()
    expect(JSON.parse(sent('merge-video')[0].args)).toMatchObject({ dir: '/out', convert: true })
    page.unmount()
  })

  it('refuses to start a merge the check calls impossible, and says why in the danger colour', async () => {
    checkAnswer = ({ files }) => ({
      ...losslessCheck({ files }),
      route: 'impossible',
      findings: [{ kind: 'unreadable', file: 'b.mov', reason: 'Invalid data' }],
      files: [
        { filepath: files[0], facts: h264aac, differences: [], convert: false },
        { filepath: files[1], facts: null, error: '无法读取媒体信息：Invalid data', differences: [], convert: false },
      ],
    })
    const page = await listed()
    const summary = page.find('[data-test="merge-summary"]')
    expect([summary.text(), summary.classes()]).toEqual(['无法合并：无法读取 b.mov（Invalid data）', expect.arrayContaining(['is-danger'])])
    expect(page.find('[data-test="check-error"]').text()).toBe('无法读取媒体信息：Invalid data')
    const start = page.find('[data-test="start"]')
    expect([start.text(), start.attributes('disabled')]).toEqual(['开始合并', ''])
    await start.trigger('click')
    await flushPromises()
    expect(sent('merge-video')).toHaveLength(0)
    page.unmount()
  })

  it('moves a row down by its button; the next check and the merge follow, and the order outlives a restart', async () => {
    const page = await listed()
    const firstDown = page.find('[data-test="row-move-down"][data-filepath="/v/a.mp4"]')
    expect(page.find('[data-test="row-move-up"][data-filepath="/v/a.mp4"]').attributes('disabled')).toBe('')
    await firstDown.trigger('click')
    await flushPromises()
    expect(rowsShown(page).map((r) => r.id)).toEqual(['B', 'A'])
    expect(checkedLists().at(-1)).toEqual(['/v/b.mov', '/v/a.mp4'])
    expect(checkRows(page).map((cells) => cells[0])).toEqual(['b.mov', 'a.mp4'])
    // The keyboard stays on the moved row; at the bottom its up button takes the focus.
    expect(document.activeElement?.dataset.filepath).toBe('/v/a.mp4')
    expect(document.activeElement?.dataset.test).toBe('row-move-up')

    await page.find('[data-test="start"]').trigger('click')
    await flushPromises()
    expect(JSON.parse(sent('merge-video')[0].args).file.map((f) => f.id)).toEqual(['B', 'A'])
    runs.get('merge')(reply({ code: 200 }))
    await flushPromises()
    page.unmount()

    newPinia()
    const again = await mountPage(VideoMerge)
    expect(rowsShown(again).map((r) => r.id)).toEqual(['B', 'A'])
    again.unmount()
  })

  it('moves a row by dragging its handle onto another row', async () => {
    const page = await mountPage(VideoMerge)
    page.vm.AddSelectFile([...records, { id: 'C', filename: 'c.mp4', filepath: '/v/c.mp4', duration: 3, thumb: '' }])
    await flushPromises()
    await page.find('[data-test="row-handle"][data-filepath="/v/a.mp4"]').trigger('pointerdown', { button: 0 })
    const target = page.find('[data-test="row"][data-filepath="/v/c.mp4"]')
    await target.trigger('pointermove')
    expect(target.element.closest('[role=row]').classList.contains('batch-list__row--drop-after')).toBe(true)
    await target.trigger('pointerup')
    await flushPromises()
    expect(rowsShown(page).map((r) => r.id)).toEqual(['B', 'C', 'A'])
    expect(checkedLists().at(-1)).toEqual(['/v/b.mov', '/v/c.mp4', '/v/a.mp4'])
    page.unmount()
  })

  it('asks one check at a time and shows only the answer for the list as it stands', async () => {
    const held = []
    invoke.mockImplementation((_, request) => {
      if (request.apiname === 'merge_check') return new Promise((resolve) => held.push({ request, resolve }))
      return Promise.resolve(reply())
    })
    // Answers told apart by what they found.
    const answer = ({ request, resolve }, file) => {
      const findings = [{ kind: 'soundConverted', file, fields: ['sampleRate'] }]
      resolve(reply({ code: 200, data: encoded({ ...losslessCheck(JSON.parse(request.args)), findings }) }))
    }
    const page = await listed()
    expect(held).toHaveLength(1)
    expect(page.find('[data-test="merge-summary"]').text()).toBe('正在检查…')
    expect(page.find('[data-test="start"]').attributes('disabled')).toBe('')
    await page.find('[data-test="row-move-down"][data-filepath="/v/a.mp4"]').trigger('click')
    await flushPromises()
    expect(held).toHaveLength(1) // the first is still under way
    answer(held[0], 'old.mov')
    await flushPromises()
    expect(page.find('[data-test="merge-summary"]').text()).toBe('正在检查…')
    expect(held.map((h) => JSON.parse(h.request.args).files)).toEqual([
      ['/v/a.mp4', '/v/b.mov'], ['/v/b.mov', '/v/a.mp4'],
    ])
    answer(held[1], 'new.mov')
    await flushPromises()
    expect(page.find('[data-test="merge-summary"]').text()).toBe('可以合并，声音将转换：new.mov（采样率不同）')
    expect(page.find('[data-test="start"]').attributes('disabled')).toBe(undefined)
    page.unmount()
  })

  it('shows and opens the real folder when the field says "./"', async () => {
    checkAnswer = convertCheck
    const page = await listed('./')
    expect(JSON.parse(sent('merge_check').at(-1).args).dir).toBe('./')
    expect(page.find('[data-test="save-hint"]').text()).toBe('保存到：/home/u/Videos')
    await page.find('[data-test="open-dir"]').trigger('click')
    expect(sent('opendirectory').map((r) => r.args)).toEqual(['/home/u/Videos'])

    const input = page.find('input[data-test="save-dir"]')
    input.element.value = ''
    await input.trigger('input')
    await flushPromises()
    expect(input.attributes('placeholder')).toBe('保存到：/home/u/Videos')
    page.vm.SelectDirectoryData('/mnt/films')
    await flushPromises()
    expect(page.find('[data-test="save-hint"]').exists()).toBe(false)
    await page.find('[data-test="open-dir"]').trigger('click')
    expect(sent('opendirectory').map((r) => r.args)).toEqual(['/home/u/Videos', '/mnt/films'])
    page.unmount()
  })
})
