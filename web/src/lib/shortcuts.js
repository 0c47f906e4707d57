// The window's keyboard shortcuts: which key asks for what, the hint that the
// matching control's tooltip shows, and the actions that the shown controls
// stand behind.

export const SHORTCUTS = {
  addFiles: { key: 'o', ctrl: true, hint: 'Ctrl+O' },
  close: { key: 'q', ctrl: true, hint: 'Ctrl+Q' },
  help: { key: 'F1', ctrl: false, hint: 'F1' },
}

// Vue's injection key for the layout's actions.
export const SHORTCUT_ACTIONS = Symbol('shortcut actions')

function keyOf(event) {
  const key = String(event.key ?? '')
  return key.length === 1 ? key.toLowerCase() : key
}

/** The name of the shortcut a keydown event asks for, or null. */
export function shortcutOf(event) {
  if (!event || event.isComposing || event.altKey || event.metaKey || event.shiftKey) return null
  const key = keyOf(event)
  for (const [name, shortcut] of Object.entries(SHORTCUTS)) {
    if (shortcut.key === key && shortcut.ctrl === Boolean(event.ctrlKey)) return name
  }
  return null
}

/** A control's label with its shortcut: "帮助 (F1)". */
export function withHint(label, name) {
  return `${label} (${SHORTCUTS[name].hint})`
}

/**
 * The actions behind the shortcuts. A control offers its action while it is
 * shown (offer returns the function that withdraws it); run answers whether
 * an action was there to run.
 */
export function createShortcutActions() {
  const actions = new Map()
  return {
    offer(name, action) {
      actions.set(name, action)
      return () => {
        if (actions.get(name) === action) actions.delete(name)
      }
    },
    run(name) {
      const action = actions.get(name)
      if (typeof action !== 'function') return false
      action()
      return true
    },
  }
}

/** Runs the action a keydown event asks for; true when the event was used. */
export function handleShortcut(event, actions) {
  const name = shortcutOf(event)
  if (name === null || event.repeat) return false
  return actions.run(name)
}
