// Desktop notices for work that ends while the user looks elsewhere: what
// each page's notice says. The shell decides whether to show them.

/** Titles by the page whose work ended. */
export const NOTICE_TITLES = {
  transcode: '转换结束',
  split: '分割结束',
  merge: '合并结束',
  change: '处理结束',
}

/** The notice at the end of a queue: its title and the end toast's words. */
export function queueNotice(kind, toast) {
  return { title: NOTICE_TITLES[kind], body: String(toast?.message ?? '') }
}

/** The notice at the end of one job: done (with the result's name) or failed (with the reason). */
export function jobNotice(kind, { ok, name = '', reason = '' }) {
  const title = NOTICE_TITLES[kind]
  if (ok) return { title, body: name ? `已完成：${name}` : '已完成' }
  return { title, body: reason ? `失败：${reason}` : '失败' }
}
