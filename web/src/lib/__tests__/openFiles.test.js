import { describe, expect, it } from 'vitest'
import { takesOpened, withOpened } from '../openFiles.js'

describe('files handed to the program', () => {
  it.each([
    [null, '["/v/a.mp4"]', '["/v/a.mp4"]'],
    [null, '["/v/视频 一.mkv","/v/b.mov"]', '["/v/视频 一.mkv","/v/b.mov"]'],
    ['["/v/a.mp4"]', '["/v/b.mp4"]', '["/v/a.mp4","/v/b.mp4"]'], // a second start before the page took the first
    ['["/v/a.mp4"]', '[]', '["/v/a.mp4"]'],
    ['["/v/a.mp4"]', 'not json', '["/v/a.mp4"]'],
    [null, '[]', null],
    [null, '{"files":["/v/a.mp4"]}', null],
    [undefined, '', null],
  ])('waiting %j, then %j: %j wait', (waiting, payload, expected) => {
    expect(withOpened(waiting, payload)).toBe(expected)
  })

  it('waits for the conversion page to be shown with its list', () => {
    const page = { AddSelectFile() {} }
    expect(takesOpened('VideoTranscode', page)).toBe(true)
    expect(takesOpened('VideoTranscode', null)).toBe(false) // still loading
    expect(takesOpened('VideoMerge', page)).toBe(false)
    expect(takesOpened('Home', {})).toBe(false)
  })
})
