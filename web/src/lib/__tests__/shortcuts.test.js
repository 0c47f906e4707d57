import { describe, expect, it, vi } from 'vitest'
import { createShortcutActions, handleShortcut, shortcutOf, withHint } from '../shortcuts.js'

const key = (k, extra = {}) => ({ key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...extra })

describe('keyboard shortcuts', () => {
  it.each([
    [key('o', { ctrlKey: true }), 'addFiles'],
    [key('O', { ctrlKey: true }), 'addFiles'], // Caps Lock on
    [key('q', { ctrlKey: true }), 'close'],
    [key('F1'), 'help'],
    [key('o'), null], // typing in a field
    [key('q'), null],
    [key('F1', { ctrlKey: true }), null],
    [key('O', { ctrlKey: true, shiftKey: true }), null],
    [key('o', { ctrlKey: true, altKey: true }), null],
    [key('q', { metaKey: true }), null],
    [key('o', { ctrlKey: true, isComposing: true }), null],
    [key('F2'), null],
    [key('p', { ctrlKey: true }), null],
    [{}, null],
  ])('%j asks for %s', (event, name) => {
    expect(shortcutOf(event)).toBe(name)
  })

  it('names the keys in the controls\' hints', () => {
    expect(withHint('添加文件', 'addFiles')).toBe('添加文件 (Ctrl+O)')
    expect(withHint('关闭软件', 'close')).toBe('关闭软件 (Ctrl+Q)')
    expect(withHint('帮助', 'help')).toBe('帮助 (F1)')
  })

  it('runs the action a shown control offers, and none once it is withdrawn', () => {
    const actions = createShortcutActions()
    const addFiles = vi.fn()
    const withdraw = actions.offer('addFiles', addFiles)
    expect(handleShortcut(key('o', { ctrlKey: true }), actions)).toBe(true)
    expect(addFiles).toHaveBeenCalledTimes(1)
    withdraw()
    expect(handleShortcut(key('o', { ctrlKey: true }), actions)).toBe(false)
    expect(addFiles).toHaveBeenCalledTimes(1)
  })

  it('keeps a later offer when an earlier control withdraws', () => {
    const actions = createShortcutActions()
    const leaving = vi.fn()
    const shown = vi.fn()
    const withdrawLeaving = actions.offer('addFiles', leaving)
    actions.offer('addFiles', shown) // the next page mounts before the last unmounts
    withdrawLeaving()
    expect(actions.run('addFiles')).toBe(true)
    expect(shown).toHaveBeenCalled()
    expect(leaving).not.toHaveBeenCalled()
  })

  it('ignores a held key and keys no action stands behind', () => {
    const actions = createShortcutActions()
    const help = vi.fn()
    actions.offer('help', help)
    expect(handleShortcut(key('F1', { repeat: true }), actions)).toBe(false)
    expect(handleShortcut(key('q', { ctrlKey: true }), actions)).toBe(false)
    expect(handleShortcut(key('x'), actions)).toBe(false)
    expect(help).not.toHaveBeenCalled()
  })
})
