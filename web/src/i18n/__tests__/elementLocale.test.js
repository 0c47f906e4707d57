// Element Plus's own texts follow the window's language, inside the page's
// tree and in the message boxes drawn outside it, without a reload.
import { afterEach, describe, expect, it } from 'vitest'
import { createApp, defineComponent, h, nextTick } from 'vue'
import { ElMessageBox, useLocale } from 'element-plus'
import { changeLanguage, installElementLocale } from '../index.js'

const mounted = []
afterEach(() => {
  ElMessageBox.close()
  mounted.splice(0).forEach((app) => app.unmount())
  document.body.innerHTML = ''
  changeLanguage('zh-CN', null)
})

function mountApp() {
  const Probe = defineComponent({
    setup() {
      const { t } = useLocale()
      return () => h('span', { 'data-test': 'probe' }, t('el.select.noData'))
    },
  })
  const host = document.createElement('div')
  document.body.appendChild(host)
  const app = createApp(Probe)
  installElementLocale(app)
  app.mount(host)
  mounted.push(app)
  return host
}

const boxCloseLabel = () => document.querySelector('.el-message-box__headerbtn')?.getAttribute('aria-label')

async function waitFor(read) {
  for (let i = 0; i < 50; i++) {
    const value = read()
    if (value) return value
    await new Promise((resolve) => setTimeout(resolve, 10))
  }
  return read()
}

describe('Element Plus locale', () => {
  it('is Chinese by default and English after a switch, in the page at once', async () => {
    const host = mountApp()
    expect(host.textContent).toBe('无数据')
    changeLanguage('en', null)
    await nextTick()
    expect(host.textContent).toBe('No data')
    changeLanguage('zh-CN', null)
    await nextTick()
    expect(host.textContent).toBe('无数据')
  })

  it('reaches the message boxes', async () => {
    mountApp()
    ElMessageBox.confirm('x', 'y').catch(() => {})
    expect(await waitFor(boxCloseLabel)).toBe('关闭此对话框')
    ElMessageBox.close()
    await waitFor(() => !document.querySelector('.el-message-box__headerbtn'))
    changeLanguage('en', null)
    ElMessageBox.confirm('x', 'y').catch(() => {})
    await waitFor(() => boxCloseLabel() === 'Close this dialog')
    expect(boxCloseLabel()).toBe('Close this dialog')
  })
})
