// Icon of each menu entry, by the name given in the route table.
import { Connection, Odometer, Scissor, Switch, VideoCamera } from '@element-plus/icons-vue'

export const MENU_ICONS = {
  dashboard: Odometer,
  video: VideoCamera,
  transcode: Switch,
  merge: Connection,
  cut: Scissor,
}
