import { createApp } from 'vue'
import { createPinia } from 'pinia'
import piniaPluginPersistedstate from 'pinia-plugin-persistedstate'
import App from './App.vue'
import { setupI18n } from './plugins/i18n.js'
import { setupElement } from './plugins/element.js'
import { installElementLocale } from './i18n/index.js'
import { createAppRouter } from './router/index.js'
import './styles/app.css'

async function start() {
  const app = createApp(App)
  setupI18n(app)
  const pinia = createPinia()
  pinia.use(piniaPluginPersistedstate)
  app.use(pinia)
  setupElement(app)
  installElementLocale(app)
  const router = createAppRouter()
  app.use(router)
  await router.isReady()
  // Mounting replaces the loading screen inside #app.
  app.mount('#app')
}

start()
