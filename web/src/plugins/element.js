// Element Plus, only the parts the window uses (keeps vendor.js small).
import 'element-plus/es/components/base/style/css'
import 'element-plus/theme-chalk/dark/css-vars.css'
import 'element-plus/es/components/button/style/css'
import 'element-plus/es/components/menu/style/css'
import 'element-plus/es/components/menu-item/style/css'
import 'element-plus/es/components/sub-menu/style/css'
import 'element-plus/es/components/icon/style/css'
import 'element-plus/es/components/dialog/style/css'
import 'element-plus/es/components/progress/style/css'
import 'element-plus/es/components/select/style/css'
import 'element-plus/es/components/option/style/css'
import 'element-plus/es/components/input/style/css'
import 'element-plus/es/components/card/style/css'
import 'element-plus/es/components/descriptions/style/css'
import 'element-plus/es/components/descriptions-item/style/css'
import 'element-plus/es/components/tag/style/css'
import 'element-plus/es/components/tooltip/style/css'
import 'element-plus/es/components/divider/style/css'
import 'element-plus/es/components/backtop/style/css'
import 'element-plus/es/components/message/style/css'
import 'element-plus/es/components/message-box/style/css'
import 'element-plus/es/components/checkbox/style/css'
import 'element-plus/es/components/loading/style/css'
import 'element-plus/es/components/empty/style/css'
import 'element-plus/es/components/scrollbar/style/css'
import 'element-plus/es/components/row/style/css'
import 'element-plus/es/components/col/style/css'
import 'element-plus/es/components/form/style/css'
import 'element-plus/es/components/form-item/style/css'
import 'element-plus/es/components/switch/style/css'
import 'element-plus/es/components/radio/style/css'
import 'element-plus/es/components/radio-group/style/css'
import 'element-plus/es/components/result/style/css'

import {
  ElBacktop, ElButton, ElCard, ElDescriptions, ElDescriptionsItem, ElDialog, ElDivider,
  ElEmpty, ElIcon, ElInput, ElLoading, ElMenu, ElMenuItem, ElOption, ElProgress, ElSelect,
  ElSubMenu, ElTag, ElTooltip,
} from 'element-plus'
// The home, settings and donation pages.
import { ElCol, ElForm, ElFormItem, ElRadio, ElRadioGroup, ElResult, ElRow, ElScrollbar, ElSwitch } from 'element-plus'

const components = [
  ElBacktop, ElButton, ElCard, ElDescriptions, ElDescriptionsItem, ElDialog, ElDivider,
  ElEmpty, ElIcon, ElInput, ElMenu, ElMenuItem, ElOption, ElProgress, ElSelect,
  ElSubMenu, ElTag, ElTooltip,
]

const infoPageComponents = [ElCol, ElForm, ElFormItem, ElRadio, ElRadioGroup, ElResult, ElRow, ElScrollbar, ElSwitch]

export function setupElement(app) {
  for (const component of [...components, ...infoPageComponents]) app.use(component)
  app.use(ElLoading)
}
