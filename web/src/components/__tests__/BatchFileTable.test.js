// The shared file list lays out the rows near its view only, whatever the
// number of files, and follows its scrolling.
import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { ElButton, ElIcon } from 'element-plus'
import BatchFileTable from '../BatchFileTable.vue'

vi.setConfig({ testTimeout: 30000 })

const rowOf = (i) => ({
  id: `R${i}`,
  filename: `${i}.mp4`,
  filepath: `/v/${i}.mp4`,
  duration: 5,
  thumb: '',
  data: { status: 0, state: 'idle', process: 0, eta: null, message: '', detail: '' },
})
const manyRows = (count) => Array.from({ length: count }, (_, i) => rowOf(i))

async function mountList(props, slots = {}) {
  const list = mount(BatchFileTable, { props, slots, attachTo: document.body, global: { components: { ElButton, ElIcon } } })
  await flushPromises()
  return list
}
const shownPaths = (list) => list.findAll('[data-test="row"]').map((row) => row.attributes('data-filepath'))

describe('the file list', () => {
  it('holds a thousand files but lays out only the first screen and a few more', async () => {
    const list = await mountList({ rows: manyRows(1000) })
    const root = list.find('[data-test="file-list"]')
    expect(root.attributes('data-count')).toBe('1000')
    const shown = shownPaths(list)
    expect(shown[0]).toBe('/v/0.mp4')
    expect(shown.length).toBeGreaterThan(5)
    expect(shown.length).toBeLessThan(40)
    // The rows not laid out still take their room, so the list scrolls as far.
    const body = list.find('.batch-list__body').element
    expect(parseFloat(body.style.height)).toBeGreaterThanOrEqual(1000 * 60)
    list.unmount()
  })

  it('lays out the rows scrolled to, and the rows keep their own index', async () => {
    const list = await mountList({ rows: manyRows(1000), orderable: true })
    const root = list.find('[data-test="file-list"]')
    const rowTop = parseFloat(list.find('.batch-list__body').element.style.height) / 1000
    root.element.scrollTop = rowTop * 500
    await root.trigger('scroll')
    await flushPromises()
    const shown = shownPaths(list)
    expect(shown).toContain('/v/500.mp4')
    expect(shown).not.toContain('/v/0.mp4')
    const row = list.find('[data-index="500"]')
    expect(row.find('[data-test="row"]').attributes('data-filepath')).toBe('/v/500.mp4')
    expect(row.classes()).not.toContain('batch-list__row--striped')
    expect(list.find('[data-index="501"]').classes()).toContain('batch-list__row--striped')
    list.unmount()
  })

  it('shows new rows as they come and the empty state when none are left', async () => {
    const list = await mountList({ rows: [] })
    expect(list.find('[data-test="empty"]').text()).toBe('暂无数据，请添加文件')
    await list.setProps({ rows: manyRows(3) })
    expect(shownPaths(list)).toEqual(['/v/0.mp4', '/v/1.mp4', '/v/2.mp4'])
    expect(list.find('[data-test="empty"]').exists()).toBe(false)
    await list.setProps({ rows: [] })
    expect(list.find('[data-test="empty"]').exists()).toBe(true)
    list.unmount()
  })

  it('heads a page\'s own column and fills it per row', async () => {
    const list = await mountList(
      { rows: manyRows(2), extraLabel: '格式转换' },
      { extra: '<template #extra="{ row }"><span data-test="extra">{{ row.id }}</span></template>' },
    )
    expect(list.find('[role="row"]').text()).toContain('格式转换')
    expect(list.findAll('[data-test="extra"]').map((cell) => cell.text())).toEqual(['R0', 'R1'])
    list.unmount()
  })
})
