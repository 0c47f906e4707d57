// Header state for this run only (nothing here is stored).
import { defineStore } from 'pinia'

export const useHeaderStore = defineStore('header', {
  state: () => ({
    version: '', // shown once the native side has said it
    updateAvailable: false,
    promptShown: false,
    donor: null,
    showDonor: false,
  }),
})
