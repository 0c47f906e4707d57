import { describe, expect, it } from 'vitest'
import { gaugeColor, progressDialogState } from '../dialog.js'
import { donorBadge } from '../donor.js'
import { documentTitle } from '../title.js'
import { buildMenu } from '../menu.js'
import { mix, primaryColorVars } from '../theme.js'

describe('progress dialog', () => {
  it.each([
    ['50', true, 50],
    ['1.0', true, 1],
    ['99.9', true, 99.9],
    [25, true, 25],
    ['100', false, 100],
    ['0', false, 0],
    ['-1', false, -1],
    ['abc', false, 0],
  ])('value %j: open %s at %d', (value, open, percent) => {
    expect(progressDialogState(value)).toEqual({ open, percent })
  })

  it.each([
    [0, '#f56c6c'],
    [19.9, '#f56c6c'],
    [20, '#e6a23c'],
    [40, '#5cb87a'],
    [60, '#1989fa'],
    [79, '#1989fa'],
    [80, '#6f7ad3'],
    [100, '#6f7ad3'],
  ])('gauge at %d is %s', (p, color) => {
    expect(gaugeColor(p)).toBe(color)
  })
})

describe('donorBadge', () => {
  it.each([
    [28, '金牌会员'],
    [29, '白金会员'],
    [30, '钻石会员'],
    [31, '至尊会员'],
    ['30', '钻石会员'],
  ])('level %s is %s', (level, name) => {
    expect(donorBadge({ trialLevel: level })).toEqual({ level: Number(level), name })
  })

  it.each([[{ trialLevel: 27 }], [{ trialLevel: 32 }], [{}], [null], ['text']])('%j shows no badge', (record) => {
    expect(donorBadge(record)).toBeNull()
  })
})

describe('documentTitle', () => {
  it.each([
    ['格式转换', '澄影视频工具箱 - 格式转换'],
    ['404', '澄影视频工具箱 - 404'],
    [undefined, '澄影视频工具箱'],
    ['', '澄影视频工具箱'],
  ])('route title %j gives %s', (title, text) => {
    expect(documentTitle(title)).toBe(text)
  })
})

describe('buildMenu', () => {
  it('draws the app routes as the menu, in order, without hidden routes', async () => {
    const { routes } = await import('../../router/routes.js')
    const menu = buildMenu(routes)
    expect(menu.map((item) => [item.title, item.path])).toEqual([
      ['首页', '/dashboard/home'],
      ['基本处理', '/video'],
      ['设置中心', '/setting/home'],
    ])
    expect(menu[1].children.map((item) => [item.title, item.path, item.icon])).toEqual([
      ['格式转换', '/video/transcode', 'transcode'],
      ['视频合并', '/video/merges', 'merge'],
      ['视频分隔', '/video/split', 'cut'],
      ['视频处理', '/video/modify', 'cut'],
    ])
  })

  it.each([
    ['one visible child', false, 'single'],
    ['one visible child, always shown', true, 'group'],
  ])('a route with %s is drawn as a %s', (_, alwaysShow, shape) => {
    const routes = [
      {
        path: '/p',
        meta: { title: 'P', alwaysShow },
        children: [{ path: 'a', meta: { title: 'A' } }, { path: 'b', meta: { hidden: true, title: 'B' } }],
      },
    ]
    const [item] = buildMenu(routes)
    if (shape === 'single') expect(item).toMatchObject({ path: '/p/a', title: 'A' })
    else expect(item.children.map((c) => c.path)).toEqual(['/p/a'])
  })
})

describe('theme colours', () => {
  it('mixes colours channel by channel', () => {
    expect(mix('#ff9800', '#000000', 0.5)).toBe('#804c00')
    expect(mix('#000000', '#ffffff', 0)).toBe('#000000')
  })

  it('sets the primary colour and its shades', () => {
    const vars = primaryColorVars('#ff9800')
    expect(vars['--el-color-primary']).toBe('#ff9800')
    expect(vars['--el-color-primary-light-9']).toBe(mix('#ff9800', '#141414', 0.9))
  })
})
