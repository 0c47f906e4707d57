// English table (the keys this program uses).
export default {
  common: {
    reload: 'Reload current',
    closeTab: 'Close current',
    closeTheLeftTab: 'Close left',
    closeTheRightTab: 'Close right',
    closeOther: 'Close other',
    closeAll: 'Close all',
    prevLabel: 'Prev',
    nextLabel: 'Next',
    doneLabel: 'End',
    menu: 'Menu',
    menuDes: 'Menu bar rendered in routed structure',
    tool: 'Tool',
    toolDes: 'Used to set up custom systems',
    tagsView: 'Tags view',
    tagsViewDes: 'Used to record routing history',
  },
  error: {
    noPermission: "Sorry, you don't have permission to access this page.",
    pageError: 'Sorry, the page you visited does not exist.',
    networkError: 'Sorry, the server reported an error.',
    returnToHome: 'Return to home',
  },
  size: {
    default: 'Default',
    large: 'Large',
    small: 'Small',
  },
  guideDemo: {
    guide: 'Guide',
    start: 'Start',
    message: 'A guide page introduces the parts of the interface to a new user, one step at a time.',
  },
}
