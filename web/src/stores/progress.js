// The global progress dialog: value, title, and for a job that can be
// cancelled its task id and the time left. Driven by "WebProcess" events and
// by pages.
import { defineStore } from 'pinia'
import { translate } from '../i18n/translate.js'
import { progressDialogState } from '../lib/dialog.js'
import { formatEta, noteProgress, runSecondsLeft, startRunClock } from '../lib/eta.js'

// The words for the time left of one run (the started job's estimate, else this).
const runTimeLeft = (clock) => formatEta(runSecondsLeft(clock))
let timeLeft = runTimeLeft

export const useProgressStore = defineStore('progress', {
  state: () => ({
    open: false,
    percent: 0,
    label: '0%',
    title: translate('progress.merging'),
    taskId: '',
    clock: null,
    eta: '',
  }),
  actions: {
    /**
     * Opens the dialog at 0 for a job; taskId (may be empty) is what "取消"
     * cancels. estimate(clock) gives its time left in words where the job
     * needs another estimate than one run's.
     */
    start(taskId, title, { estimate = runTimeLeft } = {}) {
      timeLeft = estimate
      Object.assign(this, {
        open: true, percent: 0, label: '0%', taskId: String(taskId ?? ''), clock: startRunClock(Date.now()), eta: '',
      })
      if (title) this.title = String(title)
    },
    /**
     * Shows a value and title. A started job's update may bring its parsed
     * progress text (lib/progress.js), which measures its time left.
     */
    update(value, title, progress = null) {
      const next = progressDialogState(value)
      this.percent = next.percent
      this.label = `${value}%`
      this.open = next.open
      if (title !== undefined && title !== null && title !== '') this.title = String(title)
      if (this.clock === null || !next.open || !progress || progress.done) return
      // "1,100" stands for a total not known yet: it measures nothing.
      if (progress.current === 1 && progress.total === 100) return
      noteProgress(this.clock, { at: Date.now(), ...progress })
      this.eta = timeLeft(this.clock)
    },
    /** Closes the dialog and forgets the job. */
    finish() {
      Object.assign(this, { open: false, taskId: '', clock: null, eta: '' })
    },
  },
})
