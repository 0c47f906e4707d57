// Home, settings and donation pages wired to a fake shell that answers like
// the native side: what each page asks for and what it then shows.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { createPinia, setActivePinia } from 'pinia'

const invoke = vi.fn()
let setupElement
let Home
let SettingPage
let Donate

beforeAll(async () => {
  window.__SHELL__ = { invoke, listen() {} }
  setupElement = (await import('../../plugins/element.js')).setupElement
  Home = (await import('../home/Home.vue')).default
  SettingPage = (await import('../setting/SettingPage.vue')).default
  Donate = (await import('../donate/Donate.vue')).default
}, 60000)
afterAll(() => {
  delete window.__SHELL__
})

const b64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)))
const ok = (obj) => JSON.stringify({ code: 200, message: 'success', data: b64(JSON.stringify({ obj, args: '', data: '' })) })
const empty = JSON.stringify({ code: 0, message: 'success', data: null })

// answers: apiname (or "exec:Sub") → reply text or function(request) → reply text.
function answer(answers) {
  invoke.mockImplementation((_, request) => {
    const key = request.apiname === 'exec' ? `exec:${request.args}` : request.apiname
    const a = answers[key]
    return Promise.resolve(typeof a === 'function' ? a(request) : (a ?? empty))
  })
}
const sent = (apiname, args) =>
  invoke.mock.calls.map(([, r]) => r).filter((r) => r.apiname === apiname && (args === undefined || r.args === args))

async function mountPage(Page) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'Home', component: { template: '<div/>' } },
      { path: '/dashboard/home', component: { template: '<div/>' } },
      { path: '/donate/home', name: 'Donate', component: { template: '<div/>' } },
    ],
  })
  const pinia = createPinia()
  setActivePinia(pinia)
  const wrapper = mount(Page, { attachTo: document.body, global: { plugins: [{ install: setupElement }, router, pinia] } })
  await flushPromises()
  return { wrapper, router }
}
const text = (wrapper, test) => wrapper.find(`[data-test=${test}]`).text()

beforeEach(() => {
  invoke.mockReset()
})
afterEach(() => document.body.replaceChildren())

const BANNERS = JSON.stringify({
  status: 200,
  data: [
    { id: 1, icon: 'http://127.0.0.1:1/a.png', name: '第一', link: 'https://a.example/' },
    { id: 2, icon: 'http://127.0.0.1:1/b.png', name: '第二', link: 'https://b.example/' },
  ],
})

describe('home page', () => {
  it('says it is reading until the system information arrives, then asks for the banners again', async () => {
    let release
    const info = new Promise((resolve) => (release = resolve))
    answer({
      'get-device-info': () => info,
      softinfo: ok([]),
      http_get: ok(BANNERS),
    })
    const { wrapper } = await mountPage(Home)
    for (const tile of ['device-cpu', 'device-mem', 'device-display']) expect(text(wrapper, tile)).toBe('正在读取…')
    expect(sent('http_get', '/video/recharge/advs/0')).toHaveLength(1)
    expect(wrapper.find('[data-test=software]').exists()).toBe(false)

    release(ok({ cpu: 'AMD Ryzen 7 5800X', mem: '16GB', display: 'Radeon RX 6600', os: 'linux' }))
    await flushPromises()
    expect(text(wrapper, 'device-cpu')).toBe('AMD Ryzen 7 5800X')
    expect(text(wrapper, 'device-mem')).toBe('16GB')
    expect(sent('http_get')).toHaveLength(2)

    const banners = wrapper.findAll('[data-test=banner]')
    expect(banners.map((b) => b.attributes('title'))).toEqual(['第一', '第二'])
    await banners[1].trigger('click')
    expect(sent('exec', 'OpenUrl').map((r) => r.extadata)).toEqual(['https://b.example/'])
  })

  it.each([
    ['the service unreachable', ok('{"message":"error","code":400}')],
    ['the call itself failing', () => Promise.reject(new Error('no bridge'))],
  ])('says the hardware could not be read and the service is missing with %s', async (_, banners) => {
    answer({
      'get-device-info': JSON.stringify({ code: 500, message: 'no report', data: null }),
      softinfo: ok([]),
      http_get: banners,
    })
    const { wrapper } = await mountPage(Home)
    for (const tile of ['device-cpu', 'device-mem', 'device-display']) expect(text(wrapper, tile)).toBe('未能读取')
    expect(sent('http_get')).toHaveLength(1)
    expect(wrapper.find('[data-test=banners]').exists()).toBe(false)
    expect(text(wrapper, 'service-unreachable')).toBe('暂时无法连接服务，请稍后再试')
  })

  it('shows a software card for a non-empty list; a click runs the entry', async () => {
    answer({ softinfo: ok([{ id: 1, uuid: 'u-1', name: '澄影录屏', exe: '', url: '' }]) })
    const { wrapper } = await mountPage(Home)
    const card = wrapper.find('[data-test=software]')
    expect(card.text()).toContain('澄影录屏')
    await card.find('button').trigger('click')
    expect(sent('exec', 'RunSoft').map((r) => r.extadata)).toEqual(['u-1'])
  })
})

describe('settings page', () => {
  it('flips the GPU switch back when the stored state stays off', async () => {
    answer({ getdefaultdirectory: ok('/home/用户/视频'), getgpustatus: ok('0'), setgpustatus: ok('') })
    const { wrapper } = await mountPage(SettingPage)
    expect(wrapper.find('input[data-test=default-folder]').element.value).toBe('/home/用户/视频')
    // Only the merge page saves there; the others write beside their source.
    expect(wrapper.find('[data-test=default-folder-hint]').text()).toBe(
      '只有“视频合并”把结果保存到这个目录；格式转换、视频分隔和视频处理的结果保存在源文件旁边。',
    )
    const gpu = wrapper.find('[data-test=gpu-switch]')
    expect(gpu.attributes('data-on')).toBe('0')
    await gpu.trigger('click')
    await flushPromises()
    expect(sent('setgpustatus').map((r) => r.args)).toEqual(['true'])
    // Asked once on opening and once after the change.
    expect(sent('getgpustatus')).toHaveLength(2)
    expect(wrapper.find('[data-test=gpu-switch]').attributes('data-on')).toBe('0')
  })

  it('fills the folder from the event when the reply carries none, and keeps it on a cancel', async () => {
    answer({ getdefaultdirectory: ok('/old'), getgpustatus: ok('1'), selectdirectory: empty })
    const { wrapper } = await mountPage(SettingPage)
    expect(wrapper.find('[data-test=gpu-switch]').attributes('data-on')).toBe('1')
    await wrapper.find('[data-test=choose-folder]').trigger('click')
    await flushPromises()
    expect(wrapper.find('input[data-test=default-folder]').element.value).toBe('/old')
    wrapper.vm.SelectDirectoryData('/new/文件夹')
    await flushPromises()
    expect(wrapper.find('input[data-test=default-folder]').element.value).toBe('/new/文件夹')
  })
})

describe('检查更新 on the settings page', () => {
  const failed = (message) => JSON.stringify({ code: 500, message, data: null })
  const settled = async () => {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
  const shownMessages = () => [...document.querySelectorAll('.el-message')].map((m) => m.textContent.trim())
  beforeEach(() => localStorage.clear())

  it('asks at once and says the answer: the latest version, or why it could not ask', async () => {
    answer({ 'check-update': ok('latest') })
    const { wrapper } = await mountPage(SettingPage)
    await wrapper.find('[data-test=check-update]').trigger('click')
    await settled()
    expect(sent('check-update')).toHaveLength(1)
    expect(shownMessages()).toContain('已是最新版本')
    expect(document.querySelector('.el-message-box')).toBe(null)

    answer({ 'check-update': failed('无法检查更新：升级程序无法启动') })
    await wrapper.find('[data-test=check-update]').trigger('click')
    await settled()
    expect(shownMessages()).toContain('无法检查更新：升级程序无法启动')
  })

  it('a newer version opens the update prompt even while "暂不提醒" holds back the one at the start', async () => {
    localStorage.setItem('update_quiet_until', String(Date.now() + 24 * 60 * 60 * 1000))
    answer({ 'check-update': ok('newer') })
    const { wrapper } = await mountPage(SettingPage)
    // The runtime's check at the start has answered ("Loaded").
    const { useRuntimeStore } = await import('../../stores/runtime.js')
    useRuntimeStore().checked = true
    await wrapper.find('[data-test=check-update]').trigger('click')
    await settled()
    const box = document.querySelector('.el-message-box')
    expect(box?.textContent).toContain('发现新的程序版本，是否现在进行升级？')
    expect(box.querySelector('[data-test=update-quiet]').textContent).toContain('暂不提醒（7 天）')
    // Asked again while it is open: still one prompt.
    await wrapper.find('[data-test=check-update]').trigger('click')
    await settled()
    expect(document.querySelectorAll('.el-message-box')).toHaveLength(1)
  })
})

describe('donation page', () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }))
  afterEach(() => vi.useRealTimers())

  it('shows plans, the payment code and, when paid, the success result with one toast', async () => {
    let queries = 0
    answer({
      'exec:GetRechargePrices': ok(JSON.stringify({ plans: [{ id: 28, name: '金牌会员', price: 9.9 }, { id: 31, name: '至尊会员', price: 99 }] })),
      'exec:GetDeviceCode': ok('D'.repeat(65)),
      'exec:GetPayInfo': ok(JSON.stringify({ errcode: 0, urlQrcode: 'http://127.0.0.1:1/qr.png', orderid: 5150 })),
      'exec:GetPayStatus': () => (++queries >= 2 ? ok('{"paid":true}') : ok('')),
    })
    const { wrapper } = await mountPage(Donate)
    expect(wrapper.findAll('[data-test=plan]').map((p) => p.text())).toEqual(['金牌会员', '至尊会员'])
    expect(text(wrapper, 'price')).toBe('9.9')
    expect(wrapper.find('input[data-test=device-code]').element.value).toBe('D'.repeat(65))
    await wrapper.findAll('[data-test=plan] input')[1].setValue(true)
    expect(text(wrapper, 'price')).toBe('99')

    await wrapper.find('[data-test=get-pay-code]').trigger('click')
    await flushPromises()
    expect(sent('exec', 'GetPayInfo').map((r) => r.extadata)).toEqual(['31'])
    expect(wrapper.find('[data-test=pay-code] img').attributes('src')).toBe('http://127.0.0.1:1/qr.png')
    expect(sent('exec', 'GetPayStatus').map((r) => r.extadata)).toEqual(['5150'])

    await vi.advanceTimersByTimeAsync(3000)
    await flushPromises()
    expect(text(wrapper, 'donate-success')).toContain('捐助成功')
    const thanks = () =>
      [...document.querySelectorAll('.el-message')].filter((el) => el.textContent.includes('感谢你的捐助'))
    expect(thanks()).toHaveLength(1)
    // Paid: the chain ends and nothing more is shown.
    await vi.advanceTimersByTimeAsync(2000)
    expect(thanks()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(9000)
    expect(sent('exec', 'GetPayStatus')).toHaveLength(2)
  })

  it.each([
    ['the service unreachable', {}],
    ['a bare status number', { 'exec:GetRechargePrices': ok('500') }],
    ['the call itself failing', { 'exec:GetRechargePrices': () => Promise.reject(new Error('no bridge')) }],
  ])('with %s says the service is missing, shows no price and starts no polling', async (_, answers) => {
    answer(answers)
    const { wrapper } = await mountPage(Donate)
    expect(wrapper.findAll('[data-test=plan]')).toHaveLength(0)
    expect(text(wrapper, 'price')).toBe('')
    expect(text(wrapper, 'service-unreachable')).toBe('暂时无法连接服务，请稍后再试')
    await wrapper.find('[data-test=get-pay-code]').trigger('click')
    await flushPromises()
    expect(sent('exec', 'GetPayInfo').map((r) => r.extadata)).toEqual(['11'])
    await vi.advanceTimersByTimeAsync(10000)
    expect(sent('exec', 'GetPayStatus')).toHaveLength(0)
    expect(wrapper.find('[data-test=pay-code]').exists()).toBe(false)
  })

  it('shows neither a price nor the notice while the plans are on their way', async () => {
    answer({ 'exec:GetRechargePrices': () => new Promise(() => {}) })
    const { wrapper } = await mountPage(Donate)
    expect(text(wrapper, 'price')).toBe('')
    expect(wrapper.find('[data-test=service-unreachable]').exists()).toBe(false)
  })
})
