// Simplified Chinese table (the keys this program uses).
export default {
  common: {
    reload: '重新加载',
    closeTab: '关闭标签页',
    closeTheLeftTab: '关闭左侧标签页',
    closeTheRightTab: '关闭右侧标签页',
    closeOther: '关闭其它标签页',
    closeAll: '关闭全部标签页',
    prevLabel: '上一步',
    nextLabel: '下一步',
    doneLabel: '结束',
    menu: '菜单',
    menuDes: '以路由的结构渲染的菜单栏',
    tool: '工具',
    toolDes: '用于设置定制系统',
    tagsView: '标签页',
    tagsViewDes: '用于记录路由历史记录',
  },
  error: {
    noPermission: '抱歉，您无权访问此页面。',
    pageError: '抱歉，您访问的页面不存在。',
    networkError: '抱歉，服务器报告错误。',
    returnToHome: '返回首页',
  },
  size: {
    default: '默认',
    large: '大',
    small: '小',
  },
  guideDemo: {
    guide: '引导页',
    start: '开始',
    message: '引导页用于一步一步地向新用户介绍界面的各个部分。',
  },
}
