// What the window says while the encoder runtime is installed, and when the
// update prompt may open. The native side answers "Exec" "Loaded" once it
// has checked the runtime and, when it was missing, installed it; after the
// download it names the installation's steps ("RuntimeInstall" events:
// installing, installed, failed). One prompt at a time: the update prompt
// waits until the check has answered and the installation's last word has
// been read (closed by the user or gone by itself).
//
// The functions change the state they are given and return what the window
// shows next: {notice: {type, message, duration}} (a toast; duration 0
// stays until it is replaced), {close: true} (the toast shown goes), or {}.

export const RUNTIME_INSTALLING_TEXT = '运行环境已下载，正在安装，请稍候…'
export const RUNTIME_INSTALLED_TEXT = '运行环境安装完成，现在可以处理视频了'
// How long the last word stays unless the user closes it first.
export const RUNTIME_DONE_MS = 6000

export function createRuntimeState() {
  return {
    checked: false, // "Loaded" has answered
    stage: '', // the installation's last step: '', installing, installed, failed
    noticeOpen: false, // a note of the installation is shown
  }
}

/** A "RuntimeInstall" step. */
export function runtimeStage(state, stage) {
  state.stage = String(stage ?? '')
  if (state.stage === 'installing') {
    state.noticeOpen = true
    return { notice: { type: 'info', message: RUNTIME_INSTALLING_TEXT, duration: 0 } }
  }
  if (state.stage === 'installed') {
    state.noticeOpen = true
    return { notice: { type: 'success', message: RUNTIME_INSTALLED_TEXT, duration: RUNTIME_DONE_MS } }
  }
  if (state.stage === 'failed') {
    // The error event has said why; the note of the installation goes.
    const shown = state.noticeOpen
    state.noticeOpen = false
    return shown ? { close: true } : {}
  }
  return {}
}

/** "Loaded" has answered: the runtime was there, or its installation has ended. */
export function runtimeChecked(state) {
  state.checked = true
  // Nothing more will come of a step the answer overtook.
  if (state.stage === 'installing') {
    state.noticeOpen = false
    return { close: true }
  }
  return {}
}

/** The shown note went (closed by the user or by its time). */
export function runtimeNoticeClosed(state) {
  state.noticeOpen = false
  return {}
}

/** Whether the update prompt may open now. */
export function promptMayOpen(state) {
  return state.checked && !state.noticeOpen
}
