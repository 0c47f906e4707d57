// The batch queues are kept in the page's local storage, which holds about
// five megabytes for the whole window. A row's still is a JPEG of tens of
// kilobytes written out as a data address: saved with every row, a list of
// one or two hundred videos fills the storage, and from then on neither the
// list nor any setting is saved (the restart shows an older list). So the
// stills stay out of the saved queues, and a row shown without its still
// asks the native side for it again (createStillRestorer).

import { readSavedQueue } from './savedState.js'

/** A picture held in the address itself, as the native side sends stills. */
const isDataAddress = (value) => typeof value === 'string' && value.startsWith('data:')

/**
 * How a queue's picked state is saved and read back: as JSON, without the
 * rows' data-address stills (a picture's own path, kept as its "thumb",
 * stays); what comes back is checked (savedState.js).
 */
export const queueSerializer = {
  serialize: (state) => JSON.stringify(state, (key, value) => (key === 'thumb' && isDataAddress(value) ? undefined : value)),
  deserialize: readSavedQueue,
}

/** Seconds into a video that its still is taken from, as when it was added. */
export const STILL_SECONDS = 1

/**
 * Gives rows back their stills: restore(rows) asks askStill(filepath), which
 * resolves with a data address, for each video row that has none, at most
 * `atOnce` at a time and once per file (a file that has gone stays without).
 */
export function createStillRestorer(askStill, { atOnce = 2 } = {}) {
  const asked = new Set()
  const waiting = []
  let running = 0
  function next() {
    while (running < atOnce && waiting.length > 0) {
      const row = waiting.shift()
      if (row.thumb) continue
      running++
      Promise.resolve()
        .then(() => askStill(row.filepath))
        .then(
          (still) => {
            if (isDataAddress(still) && !row.thumb) row.thumb = still
          },
          () => {},
        )
        .finally(() => {
          running--
          next()
        })
    }
  }
  return {
    restore(rows) {
      for (const row of rows) {
        if (row.thumb || row.is_media === false || asked.has(row.filepath)) continue
        asked.add(row.filepath)
        waiting.push(row)
      }
      next()
    },
  }
}
