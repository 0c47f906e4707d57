// The select that stands in as a picture until used: it shows the chosen
// label, and a click or the keyboard's focus brings the real select.
import { describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { ElIcon, ElOption, ElSelect } from 'element-plus'
import LazySelect from '../LazySelect.vue'

vi.setConfig({ testTimeout: 30000 })

const options = [
  { value: 'mp4', label: 'MP4格式', disabled: false, test: 'format-mp4' },
  { value: 'mkv', label: 'MKV格式', disabled: false, test: 'format-mkv' },
  { value: 'mov', label: 'Mov格式', disabled: true, test: 'format-mov' },
]
const global = { components: { ElIcon, ElOption, ElSelect } }
const mountSelect = (props) =>
  mount(LazySelect, { props: { options, size: 'large', ...props }, attrs: { 'data-test': 'row-format' }, attachTo: document.body, global })

describe('a select shown as its picture', () => {
  it.each([
    ['the chosen label', 'mkv', 'MKV格式'],
    ['the placeholder without a choice', '', 'Select'],
  ])('shows %s', async (_, value, text) => {
    const select = mountSelect({ modelValue: value, placeholder: 'Select' })
    const picture = select.find('[data-test="row-format"]')
    expect(picture.text()).toBe(text)
    expect(picture.classes()).toEqual(expect.arrayContaining(['el-select', 'el-select--large']))
    expect(select.findComponent(ElSelect).exists()).toBe(false)
    select.unmount()
  })

  it('becomes the real select, opened, on a click, and reports the choice', async () => {
    const select = mountSelect({ modelValue: 'mp4' })
    await select.find('[data-test="row-format"]').trigger('click')
    await flushPromises()
    const real = select.findComponent(ElSelect)
    expect(real.exists()).toBe(true)
    expect(real.attributes('data-test')).toBe('row-format')
    const shown = [...document.querySelectorAll('.el-select-dropdown [data-test^="format-"]')]
    expect(shown.map((el) => [el.dataset.test, el.classList.contains('is-disabled')])).toEqual([
      ['format-mp4', false], ['format-mkv', false], ['format-mov', true],
    ])
    real.vm.$emit('update:modelValue', 'mkv')
    expect(select.emitted('update:modelValue')).toEqual([['mkv']])
    select.unmount()
  })

  it('becomes the real select, focused, when the keyboard reaches it', async () => {
    const select = mountSelect({ modelValue: 'mp4' })
    await select.find('.el-select__wrapper').trigger('focus')
    await flushPromises()
    expect(select.findComponent(ElSelect).exists()).toBe(true)
    expect(document.activeElement?.closest('[data-test="row-format"]')).not.toBe(null)
    select.unmount()
  })
})
