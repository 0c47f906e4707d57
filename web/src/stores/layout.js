// Interface settings, kept in local storage. Nothing in the window changes
// them; they are stored so the look survives a reload unchanged. A stored
// value of another kind gives the default, which is written back.
import { defineStore } from 'pinia'
import { settingsSerializer } from '../lib/savedState.js'

const LAYOUT = {
  layout: 'classic',
  isDark: true,
  primaryColor: '#ff9800',
  menuBackground: '#141414',
  menuText: '#ffffff',
  menuActiveText: '#ffffff',
}

export const useLayoutStore = defineStore('layout', {
  state: () => ({ ...LAYOUT }),
  persist: {
    serializer: settingsSerializer(LAYOUT),
    afterHydrate: ({ store }) => store.$persist(),
  },
})
