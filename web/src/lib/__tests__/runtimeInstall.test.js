import { describe, expect, it } from 'vitest'
import {
  RUNTIME_DONE_MS, RUNTIME_INSTALLED_TEXT, RUNTIME_INSTALLING_TEXT, createRuntimeState, promptMayOpen, runtimeChecked,
  runtimeNoticeClosed, runtimeStage,
} from '../runtimeInstall.js'

// Plays what happened in order: a step of the installation, the answer of
// "Loaded" ('checked') or the shown note closed ('closed'). Returns what the
// window was asked to do and whether the update prompt could open after each.
function play(happenings) {
  const state = createRuntimeState()
  return happenings.map((what) => {
    let shown
    if (what === 'checked') shown = runtimeChecked(state)
    else if (what === 'closed') shown = runtimeNoticeClosed(state)
    else shown = runtimeStage(state, what)
    return [shown.notice?.message ?? (shown.close ? 'close' : ''), promptMayOpen(state)]
  })
}

describe('the runtime installation as the window tells it', () => {
  it.each([
    ['the runtime was there: the prompt may open once the check answered', ['checked'], [['', true]]],
    ['an installation: what it does, then that it is done; the prompt after that word went',
      ['installing', 'installed', 'checked', 'closed'],
      [[RUNTIME_INSTALLING_TEXT, false], [RUNTIME_INSTALLED_TEXT, false], ['', false], ['', true]]],
    ['the done word read before the check answered', ['installing', 'installed', 'closed', 'checked'],
      [[RUNTIME_INSTALLING_TEXT, false], [RUNTIME_INSTALLED_TEXT, false], ['', false], ['', true]]],
    ['a failed installation: its note goes (the error says why), the prompt once the check answered',
      ['installing', 'failed', 'checked'], [[RUNTIME_INSTALLING_TEXT, false], ['close', false], ['', true]]],
    ['a download that failed: nothing to close', ['failed', 'checked'], [['', false], ['', true]]],
    ['an answer that overtook the last step: the note of the step goes', ['installing', 'checked'],
      [[RUNTIME_INSTALLING_TEXT, false], ['close', true]]],
    ['a step the page does not know', ['unpacking', 'checked'], [['', false], ['', true]]],
  ])('%s', (_, happenings, expected) => {
    expect(play(happenings)).toEqual(expected)
  })

  it('the installing note stays until it is replaced; the done note goes by itself', () => {
    const state = createRuntimeState()
    expect(runtimeStage(state, 'installing').notice).toEqual({ type: 'info', message: RUNTIME_INSTALLING_TEXT, duration: 0 })
    expect(runtimeStage(state, 'installed').notice).toEqual({ type: 'success', message: RUNTIME_INSTALLED_TEXT, duration: RUNTIME_DONE_MS })
    expect(RUNTIME_DONE_MS).toBeGreaterThan(0)
  })
})
