// The home page's advertisement banners from the service fetch.

/** The banners of an answer {status: 200, data: [...]}; [] for anything else. */
export function bannerList(answer) {
  if (!answer || answer.status !== 200 || !Array.isArray(answer.data)) return []
  return answer.data.filter(
    (entry) => entry && typeof entry === 'object' && typeof entry.icon === 'string' && entry.icon !== '',
  )
}
