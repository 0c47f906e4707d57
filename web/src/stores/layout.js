// Interface settings, kept in local storage. Nothing in the window changes
// them; they are stored so the look survives a reload unchanged.
import { defineStore } from 'pinia'

export const useLayoutStore = defineStore('layout', {
  state: () => ({
    layout: 'classic',
    isDark: true,
    primaryColor: '#ff9800',
    menuBackground: '#141414',
    menuText: '#ffffff',
    menuActiveText: '#ffffff',
  }),
  persist: true,
})
