// Document title after each navigation.

export const PRODUCT_NAME = '澄影视频工具箱'

export function documentTitle(title, lookup = (key) => key) {
  return title ? `${PRODUCT_NAME} - ${lookup(title)}` : PRODUCT_NAME
}
