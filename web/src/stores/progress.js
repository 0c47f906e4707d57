// The global progress dialog's value and title, driven by "WebProcess"
// events and by pages.
import { defineStore } from 'pinia'
import { progressDialogState } from '../lib/dialog.js'

export const useProgressStore = defineStore('progress', {
  state: () => ({ open: false, percent: 0, label: '0%', title: '合并中' }),
  actions: {
    update(value, title) {
      const next = progressDialogState(value)
      this.percent = next.percent
      this.label = `${value}%`
      this.open = next.open
      if (title !== undefined && title !== null && title !== '') this.title = String(title)
    },
  },
})
