import { createRouter, createWebHashHistory } from 'vue-router'
import NProgress from '../vendor/nprogress.js'
import { routes } from './routes.js'
import { documentTitle } from '../lib/title.js'
import { t } from '../plugins/i18n.js'
import { ref } from 'vue'

NProgress.configure({ showSpinner: false })

// True while a route change is under way; the content area shows a mask.
export const routeLoading = ref(false)

export function createAppRouter(history = createWebHashHistory()) {
  const router = createRouter({
    history,
    routes,
    scrollBehavior: () => ({ left: 0, top: 0 }),
  })
  router.beforeEach(() => {
    NProgress.start()
    routeLoading.value = true
  })
  router.afterEach((to) => {
    document.title = documentTitle(to.meta?.title, t)
    NProgress.done()
    routeLoading.value = false
  })
  router.onError(() => {
    NProgress.done()
    routeLoading.value = false
  })
  return router
}
