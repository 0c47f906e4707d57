// The global progress dialog: value, title, and for a job that can be
// cancelled its task id and the time left. Driven by "WebProcess" events and
// by pages.
import { defineStore } from 'pinia'
import { progressDialogState } from '../lib/dialog.js'
import { etaSeconds, formatEta } from '../lib/eta.js'

// Values up to 1 % are the placeholder shown before the tool reports a total.
const MEASURED_FROM = 1

export const useProgressStore = defineStore('progress', {
  state: () => ({
    open: false,
    percent: 0,
    label: '0%',
    title: '合并中',
    taskId: '',
    startedAt: null,
    measured: 0,
    eta: '',
  }),
  actions: {
    /** Opens the dialog at 0 for a job; taskId (may be empty) is what "取消" cancels. */
    start(taskId, title) {
      Object.assign(this, {
        open: true, percent: 0, label: '0%', taskId: String(taskId ?? ''), startedAt: Date.now(), measured: 0, eta: '',
      })
      if (title) this.title = String(title)
    },
    update(value, title) {
      const next = progressDialogState(value)
      this.percent = next.percent
      this.label = `${value}%`
      this.open = next.open
      if (title !== undefined && title !== null && title !== '') this.title = String(title)
      if (this.startedAt !== null && next.open && next.percent > MEASURED_FROM) {
        this.measured += 1
        const seconds = etaSeconds({ elapsedSeconds: (Date.now() - this.startedAt) / 1000, percent: next.percent })
        // Shown from the second measured update on: the first only says the work began.
        this.eta = this.measured >= 2 ? formatEta(seconds) : ''
      }
    },
    /** Closes the dialog and forgets the job. */
    finish() {
      Object.assign(this, { open: false, taskId: '', startedAt: null, measured: 0, eta: '' })
    },
  },
})
