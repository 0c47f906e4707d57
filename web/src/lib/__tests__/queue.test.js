import { beforeEach, describe, expect, it } from 'vitest'
import {
  addRecords, applyCancelled, applyPieces, applyProgress, applyRunEnded, createQueueState, finishAndClear, moveRow, outcomeNotice,
  queueOutcome, recoverUnfinished, refusedPicturesText, removeRow, setAllFormats, startQueue, setRowFormat, stopQueue,
} from '../queue.js'
import { needsFacts } from '../conversion.js'

const record = (id, duration = 10) => ({ id, filename: `${id}.mp4`, filepath: `/v/${id}.mp4`, duration, thumb: '' })
const jobOf = (row) => ({ id: row.id, filepath: row.filepath, format: row.data.format })
const states = () => state.rows.map((r) => r.data.state)
const statuses = () => state.rows.map((r) => r.data.status)

let state
beforeEach(() => {
  state = createQueueState()
  addRecords(state, [record('A'), record('B'), record('C')])
})

describe('list model', () => {
  it('adds new records at the end with a fresh data record', () => {
    expect(state.rows.map((r) => r.id)).toEqual(['A', 'B', 'C'])
    expect(state.rows[0].data).toMatchObject({ status: 0, state: 'idle', message: '', process: 0, format: 'mp4', output: '' })
  })

  it.each([
    ['the same file again', [record('A')], ['A', 'B', 'C']],
    ['a mix of listed and new files', [record('B'), record('D')], ['A', 'B', 'C', 'D']],
    ['the same new file twice in one drop', [record('D'), record('D')], ['A', 'B', 'C', 'D']],
    ['an empty list', [], ['A', 'B', 'C']],
    ['the text "[]"', '[]', ['A', 'B', 'C']],
  ])('skips duplicates when adding %s', (_, records, ids) => {
    addRecords(state, records)
    expect(state.rows.map((r) => r.id)).toEqual(ids)
  })

  it('keeps the facts a record brings on its row, so they are not asked for again', () => {
    const facts = { streams: [{ index: 0, kind: 'video', codec: 'h264' }], video: { codec: 'h264' }, stamp: 's1' }
    addRecords(state, [{ ...record('D'), facts }, { ...record('E'), facts: { video: {} } }])
    const [d, e] = state.rows.slice(3)
    expect(d.data.facts).toBe(facts)
    expect(d).not.toHaveProperty('facts')
    expect(needsFacts(d)).toBe(false)
    expect(needsFacts(e)).toBe(true) // facts without their stream list are asked for
  })

  it('removes only rows that neither wait nor run', () => {
    startQueue(state, jobOf, 0)
    applyRunEnded(state, 'A', { message: 'bad' }, 1)
    expect(removeRow(state, '/v/B.mp4')).toBe(false) // running
    expect(removeRow(state, '/v/C.mp4')).toBe(false) // waiting
    expect(removeRow(state, '/v/A.mp4')).toBe(true) // failed
    expect(state.rows.map((r) => r.id)).toEqual(['B', 'C'])
  })

  it('sets the format of every row at once', () => {
    setAllFormats(state, 'mkv')
    expect(state.rows.map((r) => r.data.format)).toEqual(['mkv', 'mkv', 'mkv'])
  })
})

describe('a queue run', () => {
  it('queues every row, runs the first and lets the others wait', () => {
    const first = startQueue(state, jobOf, 1000)
    expect(first).toEqual({ id: 'A', filepath: '/v/A.mp4', format: 'mp4', duration: 10, target: null })
    expect(state.busy).toBe(true)
    expect(state.waiting.map((j) => j.id)).toEqual(['B', 'C'])
    expect(states()).toEqual(['running', 'waiting', 'waiting'])
    expect(statuses()).toEqual([1, 1, 1])
  })

  it.each([
    ['A:::30,120', 25],
    ['A:::1,100', 1],
  ])('%s sets the running row to %d %%', (text, percent) => {
    startQueue(state, jobOf, 0)
    expect(applyProgress(state, text, 500).kind).toBe('progress')
    expect(state.rows[0].data.process).toBe(percent)
  })

  it.each([
    ['an id without a row', 'ZZZ:::successful,/o/x'],
    ['a row that waits', 'B:::30,120'],
    ['not a progress text', 'A 30 120'],
  ])('ignores the progress of %s', (_, text) => {
    startQueue(state, jobOf, 0)
    expect(applyProgress(state, text, 500).kind).toBe('ignored')
    expect(state.rows.map((r) => r.data.process)).toEqual([0, 0, 0])
    expect(state.waiting).toHaveLength(2)
  })

  it('finishes a row on success, keeps its real output path and runs the next job', () => {
    startQueue(state, jobOf, 0)
    const result = applyProgress(state, 'A:::successful,/v/A (2).mp4', 4000)
    expect(result.kind).toBe('finished')
    expect(result.next.id).toBe('B')
    expect(state.rows[0].data).toMatchObject({ process: 100, status: 0, state: 'done', output: '/v/A (2).mp4' })
    expect(states()).toEqual(['done', 'running', 'waiting'])
    expect(state.busy).toBe(true)
  })

  it('ends busy after the last success', () => {
    startQueue(state, jobOf, 0)
    for (const id of ['A', 'B']) applyProgress(state, `${id}:::successful,/o/${id}`, 1)
    expect(applyProgress(state, 'C:::successful,/o/C', 2)).toMatchObject({ kind: 'finished', next: null })
    expect(state.busy).toBe(false)
    expect(state.running).toBe(null)
  })

  it.each([
    [
      'a reason and the tool\'s line',
      { message: '没有权限写入：/v', detail: '/v/A.mkv: Permission denied' },
      'failed', '没有权限写入：/v', '/v/A.mkv: Permission denied',
    ],
    ['a reason alone', { message: '磁盘空间不足' }, 'failed', '磁盘空间不足', ''],
    ['no message', {}, 'failed', '处理失败', ''],
    ['the answer of a cancellation', { cancelled: true }, 'cancelled', '', ''],
  ])('a run that ends with %s marks its row %s and goes on', (_, outcome, rowState, message, detail) => {
    startQueue(state, jobOf, 0)
    applyProgress(state, 'A:::30,120', 1)
    const result = applyRunEnded(state, 'A', outcome, 2)
    expect(result).toMatchObject({ kind: rowState, next: { id: 'B' } })
    expect(state.rows[0].data).toMatchObject({ state: rowState, status: 0, message, detail })
    expect(state.busy).toBe(true)
  })

  it('a new start clears the failure and the pieces of the last one', () => {
    startQueue(state, jobOf, 0)
    applyRunEnded(state, 'A', { message: '文件已损坏：A.mp4', detail: 'moov atom not found' }, 1)
    state.rows[0].data.pieces = [{ path: '/v/A_分割_000.mp4', seconds: 2 }]
    stopQueue(state)
    startQueue(state, jobOf, 2)
    expect(state.rows[0].data).toMatchObject({ message: '', detail: '', pieces: [] })
  })

  it('ignores the answer of a run that already reported its end', () => {
    startQueue(state, jobOf, 0)
    applyProgress(state, 'A:::successful,/o/A', 1)
    expect(applyRunEnded(state, 'A', { message: 'late' }, 2).kind).toBe('ignored')
    expect(state.rows[0].data).toMatchObject({ state: 'done', message: '' })
    expect(state.running.id).toBe('B')
  })

  it('shows "已取消" on a cancelled row and runs the next; the later answer changes nothing', () => {
    startQueue(state, jobOf, 0)
    expect(applyCancelled(state, 'B', 1).kind).toBe('ignored') // B only waits
    expect(applyCancelled(state, 'A', 1)).toMatchObject({ kind: 'cancelled', next: { id: 'B' } })
    expect(applyRunEnded(state, 'A', { cancelled: true }, 2).kind).toBe('ignored')
    expect(states()).toEqual(['cancelled', 'running', 'waiting'])
  })

  it('"停止" empties the queue at once and ends busy when the running row is cancelled', () => {
    startQueue(state, jobOf, 0)
    expect(stopQueue(state)).toBe('A')
    expect(states()).toEqual(['running', 'idle', 'idle'])
    expect(state.busy).toBe(true)
    expect(applyCancelled(state, 'A', 1)).toMatchObject({ kind: 'cancelled', next: null })
    expect(state.busy).toBe(false)
    expect(statuses()).toEqual([0, 0, 0])
  })

  it('starts again with the rows that did not finish; none once every row has', () => {
    startQueue(state, jobOf, 0)
    applyProgress(state, 'A:::successful,/o/A', 1)
    applyRunEnded(state, 'B', { message: 'bad' }, 2)
    applyCancelled(state, 'C', 3)
    expect(startQueue(state, jobOf, 4).id).toBe('B')
    expect(state.rows.map((r) => [r.data.state, r.data.message, r.data.process])).toEqual([
      ['done', '', 100], ['running', '', 0], ['waiting', '', 0],
    ])
    applyProgress(state, 'B:::successful,/o/B', 5)
    applyProgress(state, 'C:::successful,/o/C', 6)
    expect(startQueue(state, jobOf, 7)).toBeNull()
    expect(state.busy).toBe(false)
    expect(state.rows.map((r) => [r.data.state, r.data.output])).toEqual([
      ['done', '/o/A'], ['done', '/o/B'], ['done', '/o/C'],
    ])
  })
})

describe('time left', () => {
  // A run at 2 media seconds per second on the tool's clock, which starts
  // 0.5 s after the job: position p arrives at 500 + p / 2 * 1000 ms.
  const block = (id, p, length = 20) => [`${id}:::${Math.floor(p)},${length},at=${p},of=${length},speed=2`, 500 + (p / 2) * 1000]

  it('shows a row\'s time left once a rate is measured over blocks, plus the run\'s lead', () => {
    startQueue(state, jobOf, 0)
    applyProgress(state, 'A:::1,100', 400) // placeholder: total still unknown
    applyProgress(state, ...block('A', 2))
    applyProgress(state, ...block('A', 3))
    expect(state.rows[0].data.eta).toBe(null)
    applyProgress(state, ...block('A', 4)) // 16 s of media left at 2 per second, 0.5 s of lead
    expect(state.rows[0].data.eta).toBeCloseTo(8.5)
  })

  it('gives the queue a range from the rates and overheads measured, over the media waiting', () => {
    state = createQueueState()
    addRecords(state, [record('A', 20), record('B', 60), record('C', 120)])
    startQueue(state, jobOf, 0)
    expect(state.queueEta).toBe(null)
    for (const p of [2, 3, 4]) applyProgress(state, ...block('A', p))
    // A: 16 / 2 and up to twice 0.5 for its check (what its start cost); B
    // and C: 180 / 2 and 0.5 before and after the tool each; a quarter either way.
    expect(state.queueEta.low).toBeCloseTo((8 + 92) * 0.75)
    expect(state.queueEta.high).toBeCloseTo((8 + 2 * 0.5 + 92) * 1.25)
    // A ends as its rate said: 10 s for 20 s of media, 0.5 s of it around the tool.
    applyProgress(state, 'A:::successful,/o/A', 10_500)
    expect(state.queueEta.low).toBeCloseTo(91 * 0.75)
    expect(state.queueEta.high).toBeCloseTo(91 * 1.25)
  })
})

describe('after a restart', () => {
  it('shows rows that waited or ran as "未完成" and nothing runs', () => {
    startQueue(state, jobOf, 0)
    applyProgress(state, 'A:::successful,/o/A', 1)
    const stored = JSON.parse(JSON.stringify(state))
    recoverUnfinished(stored)
    expect(stored.rows.map((r) => [r.data.state, r.data.status])).toEqual([
      ['done', 0], ['unfinished', 0], ['unfinished', 0],
    ])
    expect([stored.busy, stored.running, stored.waiting]).toEqual([false, null, []])
    expect(startQueue(stored, jobOf, 2).id).toBe('B')
  })
})

describe('applyPieces', () => {
  const made = (id, pieces) => ({ id, pieces })
  it.each([
    [
      'the running job\'s pieces',
      made('A', [{ path: '/v/A_分割_000.mp4', seconds: 2.02 }, { path: '/v/A_分割_001.mp4', seconds: 1.98 }]),
      'pieces',
      [{ path: '/v/A_分割_000.mp4', seconds: 2.02 }, { path: '/v/A_分割_001.mp4', seconds: 1.98 }],
    ],
    [
      'entries without a path or length',
      made('A', [{ seconds: 1 }, { path: '/v/A_分割_000.mp4' }, null]),
      'pieces',
      [{ path: '/v/A_分割_000.mp4', seconds: 0 }],
    ],
    ['a waiting job\'s', made('B', [{ path: '/v/B_分割_000.mp4', seconds: 1 }]), 'ignored', []],
    ['a text (the event decodes its JSON)', '{"id":"A"}', 'ignored', []],
  ])('takes %s', (_, given, kind, pieces) => {
    startQueue(state, jobOf, 0)
    expect(applyPieces(state, given).kind).toBe(kind)
    expect(state.rows[0].data.pieces).toEqual(pieces)
  })
})

describe('finishAndClear', () => {
  it('removes the finished rows and keeps those that failed, were cancelled or never ran', () => {
    startQueue(state, jobOf, 0)
    addRecords(state, [record('D')]) // added while the queue runs
    applyProgress(state, 'A:::successful,/o/A', 1)
    applyRunEnded(state, 'B', { message: 'bad' }, 2)
    applyCancelled(state, 'C', 3)
    finishAndClear(state)
    expect(state.rows.map((r) => [r.id, r.data.state])).toEqual([['B', 'failed'], ['C', 'cancelled'], ['D', 'idle']])
    expect(state.busy).toBe(false)
  })
})

describe('what a start runs and how it ends', () => {
  const formatOf = (row) => row.data.format
  const finish = (id) => applyProgress(state, `${id}:::successful,/v/${id}.out`, 5)

  it('runs again a finished row whose target changed, and only the rows that need it', () => {
    startQueue(state, jobOf, 0, formatOf)
    for (const id of ['A', 'B', 'C']) finish(id)
    state.rows[1].data.format = 'm4a'
    const first = startQueue(state, jobOf, 10, formatOf)
    expect(first).toMatchObject({ id: 'B', format: 'm4a', target: 'm4a' })
    expect(state.waiting).toEqual([])
    expect(states()).toEqual(['done', 'running', 'done'])
    finish('B')
    // Nothing changed since: nothing runs again, and no result is replaced.
    expect(startQueue(state, jobOf, 20, formatOf)).toBeNull()
    expect(states()).toEqual(['done', 'done', 'done'])
  })

  it('skips a row set to its own format, and a new format takes away a finished row\'s old result', () => {
    const ownFormat = (row) => row.id === 'B'
    expect(startQueue(state, jobOf, 0, formatOf, ownFormat).id).toBe('A')
    expect(state.waiting.map((j) => j.id)).toEqual(['C'])
    expect(states()).toEqual(['running', 'skipped', 'waiting'])
    finish('A')
    finish('C')
    expect(startQueue(state, jobOf, 10, formatOf, ownFormat)).toBeNull()

    setRowFormat(state.rows[0], state.rows[0].data.format) // the same format: the result stays
    expect(state.rows[0].data).toMatchObject({ state: 'done', output: '/v/A.out' })
    setRowFormat(state.rows[0], 'mkv')
    expect(state.rows[0].data).toMatchObject({ state: 'idle', status: 0, output: '', process: 0, format: 'mkv' })
    setRowFormat(state.rows[1], 'mkv') // no longer its own format
    expect(state.rows[1].data.state).toBe('idle')
    expect(startQueue(state, jobOf, 20, formatOf).id).toBe('A')
    expect(state.waiting.map((j) => j.id)).toEqual(['B'])
  })

  it.each([
    ['every row done', ['done', 'done', 'done'], { done: 3, failed: 0, cancelled: 0 }, 'success', '全部完成'],
    ['one failed, one cancelled', ['done', 'failed', 'cancelled'], { done: 1, failed: 1, cancelled: 1 }, 'error',
      '1 个完成，1 个失败，1 个已取消'],
    ['one cancelled', ['done', 'done', 'cancelled'], { done: 2, failed: 0, cancelled: 1 }, 'warning',
      '2 个完成，1 个已取消'],
  ])('counts the outcome of a start: %s', (_, ends, counts, type, message) => {
    startQueue(state, jobOf, 0, formatOf)
    ends.forEach((end, i) => {
      const id = state.rows[i].id
      if (end === 'done') finish(id)
      else if (end === 'failed') applyRunEnded(state, id, { message: 'bad' }, 5)
      else applyCancelled(state, id, 5)
    })
    expect(state.busy).toBe(false)
    expect(queueOutcome(state)).toEqual(counts)
    expect(outcomeNotice(queueOutcome(state))).toEqual({ type, message })
  })

  it('counts only the rows of the last start', () => {
    startQueue(state, jobOf, 0, formatOf)
    applyRunEnded(state, 'A', { message: 'bad' }, 1)
    finish('B')
    finish('C')
    startQueue(state, jobOf, 10, formatOf) // only A needs a run
    finish('A')
    expect(outcomeNotice(queueOutcome(state), '转换已经全部完成')).toEqual({ type: 'success', message: '转换已经全部完成' })
  })

  it('leaves still pictures out of a video list and names them', () => {
    const refused = []
    const picture = { ...record('P'), filename: '封面.png', filepath: '/v/封面.png', is_media: false }
    const added = addRecords(state, [picture, { ...record('D'), is_media: true }], { mediaOnly: true, refused })
    expect(added).toBe(1)
    expect(state.rows.map((r) => r.id)).toEqual(['A', 'B', 'C', 'D'])
    expect(refused).toEqual(['封面.png'])
    expect(refusedPicturesText(refused)).toBe('只能添加视频文件，图片未添加：封面.png')
    expect(refusedPicturesText([])).toBe('')
    // Without the rule (the change page's own lists), pictures are taken.
    expect(addRecords(state, [picture])).toBe(1)
  })
})

describe('moveRow', () => {
  const ids = () => state.rows.map((r) => r.id)

  it.each([
    ['down by one', 0, 1, ['B', 'A', 'C']],
    ['up by one', 2, 1, ['A', 'C', 'B']],
    ['first to last', 0, 2, ['B', 'C', 'A']],
    ['last to first', 2, 0, ['C', 'A', 'B']],
  ])('moves a row %s', (_, from, to, order) => {
    expect(moveRow(state, from, to)).toBe(true)
    expect(ids()).toEqual(order)
  })

  it.each([
    ['onto itself', 1, 1],
    ['above the first', 0, -1],
    ['below the last', 2, 3],
    ['from nowhere', 5, 0],
    ['by a fraction', 0.5, 1],
  ])('leaves the order when asked to move %s', (_, from, to) => {
    expect(moveRow(state, from, to)).toBe(false)
    expect(ids()).toEqual(['A', 'B', 'C'])
  })

  it('moves nothing while the list runs', () => {
    startQueue(state, jobOf, 0)
    expect(moveRow(state, 0, 1)).toBe(false)
    expect(ids()).toEqual(['A', 'B', 'C'])
  })
})
