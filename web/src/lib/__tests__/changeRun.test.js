import { beforeEach, describe, expect, it } from 'vitest'
import {
  applyCancelled, applyCutProof, applyError, applyProgress, applyRunEnded, clearResult,
  createChangeRun, isRunning, startRun,
} from '../changeRun.js'

const OUT = '/v/clip_旋转90 (1).mp4'
const DONE_NOTICE = { title: '处理结束', body: '已完成：clip_旋转90 (1).mp4' }
const proofOf = (id) => ({ id, path: '/v/clip_截取_3-7.mp4', mode: 'exact', start: 3, length: 4 })

let run
beforeEach(() => {
  run = createChangeRun()
})

describe('starting a run', () => {
  it('opens the dialog for the video and forgets the last result, proof and refusal', () => {
    Object.assign(run, { result: '/v/old.mp4', cutProof: proofOf('V0'), cutFailure: '画面不符' })
    expect(startRun(run, 7)).toEqual({ open: { taskId: '7', title: '正在处理' } })
    expect(run).toEqual({ running: '7', lastRun: '7', result: '', cutProof: null, cutFailure: '' })
    expect(isRunning(run)).toBe(true)
  })
})

describe('progress texts', () => {
  beforeEach(() => startRun(run, 'V1'))

  // The task id is not looked at while a run is shown.
  it.each([
    ['V1:::50,100', '50.0', [50, 100]],
    ['V1:::1,3', '33.3', [1, 3]],
    ['V1:::0,100', '0.1', [0, 100]],
    ['V1:::130,100', '99.9', [130, 100]],
    ['other:::25,100', '25.0', [25, 100]],
  ])('%s shows %s in the dialog', (text, value, [current, total]) => {
    const { dialog, ...rest } = applyProgress(run, text)
    expect(rest).toEqual({})
    expect(dialog).toMatchObject({ value, title: '正在处理', progress: { current, total, done: false } })
    expect(run.result).toBe('')
  })

  it.each([['no separator'], ['V1:::x,y'], [42], [null]])('%j asks for nothing', (text) => {
    expect(applyProgress(run, text)).toEqual({})
    expect(run.running).toBe('V1')
  })

  it('the success text sets the result, tells the desktop, shows 100 and closes the dialog', () => {
    expect(applyProgress(run, `V1:::successful,${OUT}`)).toEqual({
      notice: DONE_NOTICE,
      dialog: { value: 100, title: '处理完成' },
      close: true,
    })
    expect(run).toMatchObject({ running: '', result: OUT })
    // Nothing of that run moves the closed dialog again.
    expect(applyProgress(run, 'V1:::60,100')).toEqual({})
  })

  it('the success text still counts when the reply of the run came first, without the dialog', () => {
    expect(applyRunEnded(run)).toEqual({ close: true })
    expect(applyProgress(run, `V1:::successful,${OUT}`)).toEqual({ notice: DONE_NOTICE })
    expect(run.result).toBe(OUT)
  })

  it('a path reported with doubled backslashes shows with single ones', () => {
    applyProgress(run, 'V1:::successful,C:\\\\v\\\\clip_旋转90.mp4')
    expect(run.result).toBe('C:\\v\\clip_旋转90.mp4')
  })

  it('the success text of another task is not the result', () => {
    expect(applyProgress(run, 'other:::successful,/v/else.mp4')).toEqual({})
    expect(run).toMatchObject({ running: 'V1', result: '' })
  })
})

describe('a run that does not succeed', () => {
  beforeEach(() => startRun(run, 'V1'))

  it.each([
    ['rotate', ''],
    ['cut', '截取结果的第一帧与所选起点的画面不符'],
  ])('a failed %s closes the dialog, tells the desktop why and offers no result', (act, failure) => {
    expect(applyError(run, '截取结果的第一帧与所选起点的画面不符', act)).toEqual({
      notice: { title: '处理结束', body: '失败：截取结果的第一帧与所选起点的画面不符' },
      close: true,
    })
    expect(run).toEqual({ running: '', lastRun: null, result: '', cutProof: null, cutFailure: failure })
  })

  it('a failure without a reason still says it failed', () => {
    expect(applyError(run, undefined, 'volume').notice).toEqual({ title: '处理结束', body: '失败' })
  })

  it('a cancelled run closes the dialog without a notice', () => {
    expect(applyCancelled(run)).toEqual({ close: true })
    expect(run).toMatchObject({ running: '', lastRun: null, result: '' })
  })

  it.each([
    ['failed', (state) => applyError(state, '文件已损坏', 'rotate')],
    ['cancelled', (state) => applyCancelled(state)],
  ])('late texts of a %s run change nothing', (_, end) => {
    end(run)
    expect(applyProgress(run, 'V1:::40,100')).toEqual({})
    expect(applyProgress(run, `V1:::successful,${OUT}`)).toEqual({})
    applyCutProof(run, proofOf('V1'))
    expect(run).toMatchObject({ result: '', cutProof: null })
    expect(applyRunEnded(run)).toEqual({})
  })
})

describe('events while nothing runs', () => {
  it.each([
    ['an error', (state) => applyError(state, '别的页面的任务失败', 'cut')],
    ['a cancellation', (state) => applyCancelled(state)],
    ['a reply', (state) => applyRunEnded(state)],
    ['a progress text', (state) => applyProgress(state, 'V1:::50,100')],
  ])('%s asks for nothing and keeps the result', (_, event) => {
    startRun(run, 'V1')
    applyProgress(run, `V1:::successful,${OUT}`)
    expect(event(run)).toEqual({})
    expect(run).toEqual({ running: '', lastRun: 'V1', result: OUT, cutProof: null, cutFailure: '' })
  })
})

describe('the proof of a cut', () => {
  it('is kept for the last run, its id compared as text, and goes with the result', () => {
    startRun(run, 7)
    applyCutProof(run, proofOf(7))
    applyProgress(run, '7:::successful,/v/clip_截取_3-7.mp4')
    expect(run).toMatchObject({ result: '/v/clip_截取_3-7.mp4', cutProof: proofOf(7) })
    clearResult(run)
    expect(run).toMatchObject({ result: '', cutProof: null })
  })

  it.each([
    ['another run', proofOf('V2')],
    ['not a record', '{"id":"V1"}'],
    ['nothing', null],
  ])('of %s is not shown', (_, proof) => {
    startRun(run, 'V1')
    applyCutProof(run, proof)
    expect(run.cutProof).toBe(null)
  })

  it('goes when the next run starts', () => {
    startRun(run, 'V1')
    applyCutProof(run, proofOf('V1'))
    applyProgress(run, 'V1:::successful,/v/clip_截取_3-7.mp4')
    startRun(run, 'V1')
    expect(run.cutProof).toBe(null)
  })
})
