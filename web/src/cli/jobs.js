// The command line's jobs, built by the same modules the pages use: a
// request in, the native command that runs it out ({command: [name, task id,
// extadata]}), or {error} with the reason the page would show. The native
// command line loads this file into a script engine and calls `handle`.
import {
  changeCommand, changePlan, changeRefusal, initialArgs, prepareArgs, readWatermarkMemory, startDisabled,
} from '../lib/change.js'
import { conversionPlan, planLabel, transcodeJob } from '../lib/conversion.js'
import { cutProblem, parseCutTime, splitCommand, splitIntervalSeconds } from '../lib/cuts.js'
import { FORMATS, mergeRequest, plannedRun, splitIntervalProblem } from '../lib/jobs.js'
import { MERGE_TASK } from '../lib/merge.js'
import { checkSummary, readCheckAnswer, ROUTE_CONVERT, ROUTE_IMPOSSIBLE } from '../lib/mergeCheck.js'
import { parseProgressText } from '../lib/progress.js'
import { noteProgress, runSecondsLeft, startRunClock } from '../lib/eta.js'
import { emptyVideoData, videoDataOf } from '../lib/videoData.js'
import { setTranslateLanguage, translate } from '../i18n/translate.js'

export const FORMAT_IDS = FORMATS.map((f) => f.id)

// The change page's record of a video from the file's stream facts.
function videoOf(filepath, facts) {
  return { filepath, duration: Number(facts?.duration) || 0, data: videoDataOf(facts) ?? emptyVideoData() }
}

/** {id, filepath, format, facts}: the conversion page's job. */
export function convertJob({ id, filepath, format, facts }) {
  if (!FORMAT_IDS.includes(format)) return { error: `不支持的目标格式：${format}` }
  const plan = conversionPlan(facts, format)
  if (!plan) return { error: '无法读取媒体信息' }
  if (plan.refused) return { error: plan.refused }
  const job = plannedRun(transcodeJob(filepath, format, facts), [{ path: filepath, stamp: facts.stamp }])
  // The row's plan as the page shows it, told before the job starts.
  return { command: ['run_ffmpeg', id, job], lossless: plan.lossless, plan: planLabel(facts, format) }
}

/** {id, filepath, every, mode: 'exact' | 'fast'}: the split page's job, every piece `every` long. */
export function splitJob({ id, filepath, every, mode }) {
  const sec = splitIntervalSeconds(every)
  const problem = splitIntervalProblem(sec === null ? '' : String(sec))
  if (problem) return { error: problem }
  return { command: splitCommand({ id, filepath, sec, mode: mode === 'fast' ? 'fast' : 'exact' }) }
}

/**
 * {id, filepath, from, to, mode}: the change page's cut, from and to as
 * [[hh:]mm:]ss[.fff]. The native cut reads the file itself and refuses a
 * range past its end, so no facts are needed here.
 */
export function cutJob({ id, filepath, from, to, mode }) {
  const time = [parseCutTime(from), parseCutTime(to)]
  if (time.includes(null)) return { error: '时间格式应为 [[时:]分:]秒[.毫秒]' }
  const problem = cutProblem(time, Infinity)
  if (problem) return { error: problem }
  const args = { time, mode: mode === 'fast' ? 'fast' : 'exact' }
  return { command: changeCommand({ id, act: 'cut', filepath, args, gpu: false }) }
}

/**
 * {id, act, filepath, facts, values, textFile}: one operation of the change
 * page, its values over those the page starts with. textFile holds a text
 * watermark; image holds the facts of a picture watermark's file. The run is
 * refused if the file is no longer as its facts' stamp says.
 */
export function changeJob({ id, act, filepath, facts, values = {}, textFile = '', image = null }) {
  const video = videoOf(filepath, facts)
  const start = initialArgs(act, video, readWatermarkMemory(null, null))
  let args = { ...start, ...values }
  if (act === 'cut') {
    const problem = cutProblem(args.time, video.duration)
    if (problem) return { error: problem }
  }
  if (act === 'watermark') {
    args = {
      ...args,
      text: { ...start.text, ...values.text },
      img: {
        ...start.img, ...values.img, width: image?.video?.width, height: image?.video?.height, stamp: image?.stamp,
      },
    }
  }
  const refused = changeRefusal(act, args, facts)
  if (refused) return { error: refused }
  if (startDisabled(act, args, video)) return { error: NOTHING_TO_DO[act] ?? '参数无效' }
  const job = { id, act, filepath, args: prepareArgs(act, args), gpu: false, stamp: facts?.stamp, facts }
  const options = { video, textFile, platform: 'Linux' }
  const { note } = changePlan(job, options)
  return { command: changeCommand(job, options), ...(note ? { note, plan: note } : {}) }
}

// Why a change would make nothing new, where its values are those of the video.
const NOTHING_TO_DO = {
  'change-size': '新尺寸须为正整数，且不同于原尺寸',
  volume: '音量倍数为 1，视频不会改变',
  rotate: '旋转角度须为 90、180 或 270',
  flip: '请选择水平或垂直翻转',
  'frame-rate': '码率与原视频相同',
  cut: '结束时间必须晚于开始时间',
  watermark: '请给出水印文字（颜色为 #rrggbb）或水印图片',
}

/**
 * {files, dir, convert, check}: the merge page's start once its check has
 * answered. A merge that needs files converted runs only when asked to.
 */
export function mergeJob({ files, dir, convert, check }) {
  const view = readCheckAnswer(check)
  if (!view) return { error: translate('mergeCheck.unreadableAnswer') }
  const summary = checkSummary(view)
  if (view.route === ROUTE_IMPOSSIBLE) return { error: summary }
  if (view.route === ROUTE_CONVERT && !convert) return { error: summary, needsConvert: true }
  const rows = files.map((filepath, i) => ({ id: String(i), filepath }))
  return {
    command: ['merge-video', mergeRequest(rows, dir, view.route === ROUTE_CONVERT), ''],
    taskId: MERGE_TASK,
    summary,
    output: view.output,
  }
}

// The runs followed, by task id: their clocks for the time left.
const clocks = new Map()

/**
 * A progress text of a run at `now` (ms): {id, done, output} once it
 * succeeded, else {id, done: false, percent, secondsLeft}; null for a text
 * that is none.
 */
export function progressOf({ text, now }) {
  const progress = parseProgressText(text)
  if (!progress) return null
  if (progress.done) {
    clocks.delete(progress.id)
    return { id: progress.id, done: true, output: progress.output }
  }
  if (!clocks.has(progress.id)) clocks.set(progress.id, startRunClock(now))
  const clock = noteProgress(clocks.get(progress.id), { at: now, ...progress })
  const percent = Math.min(100, Math.max(0, progress.percent))
  return { id: progress.id, done: false, percent, secondsLeft: runSecondsLeft(clock) }
}

const HANDLERS = { convertJob, splitJob, cutJob, changeJob, mergeJob, progressOf }

/**
 * The engine's one entry: the handler's name and its request as JSON text;
 * returns its answer as JSON text ({error} for a fault in the handler). The
 * texts are Chinese unless the request asks for English with "lang": "en".
 */
export function handle(name, requestText) {
  const handler = HANDLERS[name]
  if (!handler) return JSON.stringify({ error: `unknown handler ${name}` })
  try {
    const request = JSON.parse(requestText)
    setTranslateLanguage(request?.lang === 'en' ? 'en' : 'zh-CN')
    return JSON.stringify(handler(request) ?? null)
  } catch (error) {
    return JSON.stringify({ error: String(error?.message ?? error) })
  }
}
