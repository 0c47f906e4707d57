// The route table: fixed at build time. Every page but the not-found page
// renders inside the common layout; each page is its own lazily loaded module.
import Layout from '../layout/Layout.vue'

export const HOME_PATH = '/dashboard/home'

export const routes = [
  { path: '/', name: 'Root', redirect: HOME_PATH, meta: { hidden: true } },
  {
    path: '/dashboard',
    name: 'Dashboard',
    component: Layout,
    redirect: HOME_PATH,
    meta: {},
    children: [
      {
        path: 'home',
        name: 'Home',
        component: () => import('../pages/home/Home.vue'),
        meta: { title: '首页', icon: 'dashboard' },
      },
    ],
  },
  {
    path: '/video',
    name: 'Video',
    component: Layout,
    redirect: '/video/transcode',
    meta: { title: '基本处理', icon: 'video', alwaysShow: true },
    children: [
      {
        path: 'transcode',
        name: 'VideoTranscode',
        component: () => import('../pages/transcode/VideoTranscode.vue'),
        meta: { title: '格式转换', icon: 'transcode' },
      },
      {
        path: 'merges',
        name: 'VideoMerge',
        component: () => import('../pages/merge/VideoMerge.vue'),
        meta: { title: '视频合并', icon: 'merge' },
      },
      {
        path: 'split',
        name: 'VideoSplit',
        component: () => import('../pages/split/VideoSplit.vue'),
        meta: { title: '视频分隔', icon: 'cut' },
      },
      {
        path: 'modify',
        name: 'VideoChange',
        component: () => import('../pages/change/VideoChange.vue'),
        meta: { title: '视频处理', icon: 'cut' },
      },
    ],
  },
  {
    path: '/setting',
    name: 'Setting',
    component: Layout,
    redirect: '/setting/home',
    meta: {},
    children: [
      {
        path: 'home',
        name: 'SettingPage',
        component: () => import('../pages/setting/SettingPage.vue'),
        meta: { title: '设置中心', icon: 'dashboard' },
      },
    ],
  },
  {
    path: '/donate',
    name: 'DonateLayout',
    component: Layout,
    redirect: '/donate/home',
    meta: { hidden: true },
    children: [
      {
        path: 'home',
        name: 'Donate',
        component: () => import('../pages/donate/Donate.vue'),
        meta: { hidden: true },
      },
    ],
  },
  {
    path: '/404',
    name: 'NoFind',
    component: () => import('../pages/error/NoFind.vue'),
    meta: { hidden: true, title: '404' },
  },
  {
    path: '/redirect',
    component: Layout,
    meta: { hidden: true },
    children: [
      {
        path: '/redirect/:path(.*)',
        name: 'Redirect',
        component: () => import('../pages/redirect/Redirect.vue'),
        meta: { hidden: true },
      },
    ],
  },
  { path: '/:path(.*)*', name: '404Page', redirect: '/404', meta: { hidden: true } },
]
