// Header state for this run only (nothing here is stored).
import { defineStore } from 'pinia'

export const useHeaderStore = defineStore('header', {
  state: () => ({
    version: '1.0',
    updateAvailable: false,
    promptShown: false,
    donor: null,
    showDonor: false,
  }),
})
