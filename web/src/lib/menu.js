// Builds the left menu from the route table.

function joinPath(base, path) {
  if (path.startsWith('/')) return path
  return `${base.replace(/\/$/, '')}/${path}`
}

const isVisible = (route) => !route.meta?.hidden

/**
 * Menu items {path, title, icon, children?}. A route with exactly one
 * visible child that is not marked alwaysShow becomes one item leading to
 * that child; hidden routes are left out.
 */
export function buildMenu(routes, base = '') {
  const items = []
  for (const route of routes) {
    if (!isVisible(route)) continue
    const path = joinPath(base || '/', route.path)
    const children = (route.children ?? []).filter(isVisible)
    if (children.length === 1 && !route.meta?.alwaysShow && !children[0].children?.length) {
      const child = children[0]
      items.push({
        path: joinPath(path, child.path),
        name: child.name,
        title: child.meta?.title ?? route.meta?.title ?? '',
        icon: child.meta?.icon ?? route.meta?.icon,
      })
    } else if (children.length > 0) {
      items.push({
        path,
        name: route.name,
        title: route.meta?.title ?? '',
        icon: route.meta?.icon,
        children: buildMenu(children, path),
      })
    } else if (route.meta?.title) {
      items.push({ path, name: route.name, title: route.meta.title, icon: route.meta.icon })
    }
  }
  return items
}
