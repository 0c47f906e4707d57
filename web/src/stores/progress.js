// The global progress dialog's value and title, driven by "WebProcess"
// events and by pages.
import { defineStore } from 'pinia'
import { progressDialogState } from '../lib/dialog.js'

export const useProgressStore = defineStore('progress', {
  state: () => ({ open: false, percent: 0, label: '0%', title: '合并中', taskId: '', startedAt: 0 }),
  actions: {
    update(value, title) {
      const next = progressDialogState(value)
      this.percent = next.percent
      this.label = `${value}%`
      this.open = next.open
      if (title !== undefined && title !== null && title !== '') this.title = String(title)
    },
    // Opens the dialog at 0 for a job that can be cancelled under taskId.
    start(taskId, title) {
      this.taskId = String(taskId ?? '')
      this.startedAt = Date.now()
      this.percent = 0
      this.label = '0%'
      this.open = true
      if (title !== undefined && title !== null && title !== '') this.title = String(title)
    },
    // Closes the dialog, whatever the job's outcome.
    finish() {
      this.open = false
      this.taskId = ''
    },
  },
})
