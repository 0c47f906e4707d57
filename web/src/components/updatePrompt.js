// The update prompt and the upgrade it starts, shared by the header (the
// check at every start) and the settings page ("检查更新"). One prompt at a
// time, and only once the runtime's installation has had its word; its
// "暂不提醒" holds back the prompts that come by themselves (lib/updateReminder.js).
import { h, ref, watch } from 'vue'
import { ElCheckbox, ElMessage, ElMessageBox } from 'element-plus'
import { command } from '../lib/command.js'
import { upgradeOutcome } from '../lib/upgrade.js'
import { QUIET_DAYS, rememberQuiet } from '../lib/updateReminder.js'
import { t } from '../i18n/index.js'

const browserStorage = () => {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

// The updater works for a while: the header says it started, then how it ended.
let upgrading = false
export function upgrade() {
  if (upgrading) return
  upgrading = true
  const started = ElMessage({ type: 'info', message: t('header.upgradeStarted'), duration: 0 })
  command('upgrade-soft')
    .then((reply) => ElMessage(upgradeOutcome(reply)))
    .catch(() => ElMessage(upgradeOutcome(null)))
    .finally(() => {
      started.close()
      upgrading = false
    })
}

let open = false
function askToUpgrade() {
  open = true
  const quiet = ref(false)
  const message = () =>
    h('div', [
      h('p', { class: 'update-prompt__question' }, t('header.upgradeQuestion')),
      h(
        ElCheckbox,
        { modelValue: quiet.value, 'onUpdate:modelValue': (on) => (quiet.value = on), 'data-test': 'update-quiet' },
        () => t('header.quiet', { days: QUIET_DAYS }),
      ),
    ])
  ElMessageBox.confirm(message, t('header.upgradeTitle'), {
    confirmButtonText: t('header.upgrade'),
    cancelButtonText: t('header.notNow'),
    type: 'warning',
  })
    .then(upgrade)
    .catch(() => {
      if (quiet.value) rememberQuiet(browserStorage(), Date.now())
    })
    .finally(() => (open = false))
}

/** Opens the prompt once `runtime.promptMayOpen` allows it; nothing while one is open. */
export function offerUpgrade(runtime) {
  if (open) return
  let asked = false
  const stop = watch(
    () => runtime.promptMayOpen,
    (may) => {
      if (!may || asked || open) return
      asked = true
      queueMicrotask(() => stop()) // the first call comes before watch() has returned
      askToUpgrade()
    },
    { immediate: true },
  )
}

export { browserStorage }
