import { describe, expect, it } from 'vitest'
import { conform, readRows, readSavedQueue, settingsSerializer } from '../savedState.js'
import { freshRowData } from '../queue.js'

const EMPTY_QUEUE = { rows: [], busy: false, waiting: [], running: null, samples: [] }
const row = (over = {}) => ({
  id: 'A1', filename: 'a.mp4', filepath: '/v/a.mp4', size: 10, width: 64, height: 48, duration: 3, format: 'mp4',
  is_media: true, data: { ...freshRowData(), state: 'done', process: 100, format: 'mkv', output: '/v/a.mkv', produced: 'mkv' },
  ...over,
})

describe('a saved queue read back', () => {
  it.each([
    ['rows that are a text', '{"rows":"x"}'],
    ['a list', '[null]'],
    ['rows that hold nothing but null', '{"rows":[null]}'],
    ['a number', '42'],
    ['null', 'null'],
    ['a text', '"rows"'],
    ['not JSON', '{"rows":['],
    ['nothing', ''],
    ['rows of the wrong kinds', '{"rows":[1,"a",true,[],{}],"samples":"x","busy":"yes"}'],
    ['rows without an id or a path', '{"rows":[{"id":"A","filepath":""},{"id":7,"filepath":"/v/a.mp4"},{"filepath":"/v/b.mp4"}]}'],
  ])('%s gives an empty, idle queue', (_, text) => {
    expect(readSavedQueue(text)).toEqual(EMPTY_QUEUE)
  })

  it('keeps a good row as it was saved, without its still', () => {
    const saved = row()
    expect(readSavedQueue(JSON.stringify({ rows: [saved] })).rows).toEqual([{ ...saved, thumb: '' }])
  })

  it('fills what a row lacks or holds of another kind with the fresh row\'s values', () => {
    const [back] = readRows([{
      id: 'A1', filepath: '/v/a.mp4', duration: 'long', is_media: 'yes',
      data: { state: 'exploded', status: 9, process: '50', pieces: [{ path: '/v/p.mp4', seconds: 2 }, { path: 3 }, null], message: 7 },
    }])
    expect(back).toEqual({
      id: 'A1', filename: '', filepath: '/v/a.mp4', thumb: '', size: 0, width: 0, height: 0, duration: 0, format: '',
      is_media: true, data: { ...freshRowData(), pieces: [{ path: '/v/p.mp4', seconds: 2 }] },
    })
  })

  it('keeps a conversion row\'s facts and its reading\'s failure', () => {
    const facts = { container: 'mov', video: null }
    const [back] = readRows([row({ data: { facts, factsError: '文件已损坏', factsDetail: 'moov atom not found' } })])
    expect(back.data).toMatchObject({ facts, factsError: '文件已损坏', factsDetail: 'moov atom not found' })
    expect(readRows([row({ data: { facts: 'x', factsError: 3 } })])[0].data).not.toHaveProperty('facts')
  })

  it('lists each file once and leaves out the rows that are none', () => {
    const rows = readRows([row(), null, row({ id: 'A2' }), 'x', row({ id: 'B1', filepath: '/v/b.mp4' })])
    expect(rows.map((r) => [r.id, r.filepath])).toEqual([['A1', '/v/a.mp4'], ['B1', '/v/b.mp4']])
  })

  it('keeps the measures of finished runs that are measures', () => {
    const good = { mediaSeconds: 10, wallSeconds: 2, rate: 5, tailSeconds: null }
    const back = readSavedQueue(JSON.stringify({ samples: [good, { mediaSeconds: 'x' }, null, 3] }))
    expect(back.samples).toEqual([good])
  })
})

describe('saved settings read back', () => {
  const defaults = { layout: 'classic', isDark: true, primaryColor: '#ff9800', size: 3 }

  it.each([
    ['not JSON', '{"isDark":'],
    ['a number', '7'],
    ['a list', '[null]'],
    ['values of other kinds', '{"layout":1,"isDark":"no","primaryColor":null,"size":"3"}'],
  ])('%s gives the defaults', (_, text) => {
    expect(settingsSerializer(defaults).deserialize(text)).toEqual(defaults)
  })

  it('keeps the values of the right kind and drops unknown keys', () => {
    expect(conform({ isDark: false, size: 5, other: 1, primaryColor: 2 }, defaults)).toEqual({
      layout: 'classic', isDark: false, primaryColor: '#ff9800', size: 5,
    })
  })
})
