// The runtime's check and installation as the window follows them (lib/runtimeInstall.js).
import { defineStore } from 'pinia'
import { createRuntimeState, promptMayOpen } from '../lib/runtimeInstall.js'

export const useRuntimeStore = defineStore('runtime', {
  state: createRuntimeState,
  getters: {
    promptMayOpen: (state) => promptMayOpen(state),
  },
})
