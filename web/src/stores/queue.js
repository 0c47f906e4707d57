// The batch pages' queues live here, not in the page components: a queue
// keeps running and receiving its progress while another page is shown, and
// its rows are stored so they survive a restart of the program.
import { defineStore } from 'pinia'
import { ElMessage } from 'element-plus'
import { notifyDesktop } from '../bridge.js'
import { command, replyResult } from '../lib/command.js'
import { applyFacts, needsFacts, transcodeJob } from '../lib/conversion.js'
import { splitCommand } from '../lib/cuts.js'
import { formatStagedEta } from '../lib/eta.js'
import { firstFormatFor, isFormatDisabled, plannedRun } from '../lib/jobs.js'
import {
  MERGE_START_TEXT, MERGE_TASK, abandonMerge, inNameOrder, mergeProgressUpdate, setRowsProcess, startMerge,
} from '../lib/merge.js'
import {
  checkOutcome, checkRequest, createCheckState, mergePlan, takeCheckAnswer, wantCheck,
} from '../lib/mergeCheck.js'
import { JOB_CANCELLED, JOB_FAILED, jobOutcome } from '../lib/jobOutcome.js'
import { jobNotice, queueNotice } from '../lib/notices.js'
import { parseProgressText } from '../lib/progress.js'
import { queueSerializer } from '../lib/savedStills.js'
import { fileNameOf } from '../lib/results.js'
import {
  ROW_CANCELLED, STATUS_BUSY, addRecords, applyCancelled, applyPieces, applyProgress, applyRunEnded,
  createQueueState, finishAndClear, moveRow, outcomeNotice, queueOutcome, recoverUnfinished, refusedPicturesText,
  removeRow, setAllFormats, setRowFormat, startQueue, stopQueue,
} from '../lib/queue.js'
import { translate } from '../i18n/translate.js'
import { useProgressStore } from './progress.js'

// What a row's run ended with, as its command's answer tells it.
function runEnd(reply) {
  const outcome = jobOutcome(reply)
  if (outcome.kind === JOB_CANCELLED) return { cancelled: true }
  return { message: outcome.message ?? '', detail: outcome.detail ?? '' }
}

// Rows and the queue are stored, without the rows' stills (savedStills.js),
// and checked when read back (savedState.js): what is no row is left out and
// the clean list written back. A restart finds nothing running, so what
// waited or ran comes back as unfinished.
const persist = {
  pick: ['rows', 'busy', 'waiting', 'running', 'samples'],
  serializer: queueSerializer,
  afterHydrate: ({ store }) => {
    recoverUnfinished(store)
    store.$persist()
  },
}

const silently = (promise) => promise.catch(() => {})

// Set once the user has agreed to close the window with jobs running: the
// native side cancels them, and no queue starts another. Rows still waiting
// stay stored as they are and come back as unfinished after a restart.
let closing = false
export function holdQueues() {
  closing = true
}

// Adds records to a video page's list; still pictures are refused by name.
function addVideos(state, records, formatOf = null) {
  const refused = []
  addRecords(state, records, { mediaOnly: true, refused, formatOf })
  const notice = refusedPicturesText(refused)
  if (notice) ElMessage({ type: 'warning', message: notice })
}

// The files whose facts are being asked for, and the last such request: a
// start waits for it so that every job is planned from its file's facts.
const describing = new Set()
let lastDescription = Promise.resolve()

// Asks the native side for the facts of the rows that lack them.
function describeRows(rows) {
  const paths = rows.filter((row) => needsFacts(row) && !describing.has(row.filepath)).map((row) => row.filepath)
  if (paths.length === 0) return lastDescription
  for (const path of paths) describing.add(path)
  const asked = command('describe_media', paths).then(
    (reply) => applyFacts(rows, replyResult(reply)),
    () => {},
  )
  lastDescription = Promise.all([lastDescription, asked]).then(() => {
    for (const path of paths) describing.delete(path)
  })
  return lastDescription
}

/**
 * A queue of tool jobs, one at a time (conversion and split pages): each job
 * is one command, "run_ffmpeg" with the job's argument list unless
 * `commandOf` names another ([name, args, extadata]). With `describe`, rows
 * learn their file's streams as they are added, and a start waits for them.
 */
function defineRunQueue(name, {
  kind, extra, makeJob, targetOf, argsOf, commandOf, allDoneKey, whenEnded, describe = false, formatOf = null, skip,
}) {
  return defineStore(name, {
    state: () => createQueueState(extra()),
    actions: {
      add(records) {
        addVideos(this, records, formatOf)
        if (describe) describeRows(this.rows)
      },
      remove(filepath) {
        removeRow(this, filepath)
      },
      setAllFormats(format) {
        setAllFormats(this, format)
      },
      setRowFormat(row, format) {
        if (row.data.status !== STATUS_BUSY) setRowFormat(row, format)
      },
      async start() {
        if (this.busy) return
        if (describe) await describeRows(this.rows)
        const first = startQueue(this, (row) => makeJob(row, this), Date.now(), (row) => targetOf(row, this), skip)
        if (first) this.run(first)
        else if (!this.busy) ElMessage({ type: 'info', message: translate('queue.nothingToDo') })
      },
      run(job) {
        if (closing) return
        let call
        try {
          call = commandOf ? commandOf(job) : ['run_ffmpeg', job.id, argsOf(job)]
        } catch (error) {
          // A job that cannot be planned fails at once, with the reason.
          return this.ended(job.id, { message: error.message, detail: error.detail })
        }
        command(...call).then(
          (reply) => this.ended(job.id, runEnd(reply)),
          (error) => this.ended(job.id, { message: error?.message ?? String(error) }),
        )
      },
      ended(id, outcome) {
        this.follow(applyRunEnded(this, id, outcome, Date.now()))
      },
      // Runs the next job or closes the queue after a row's run ended.
      follow(result) {
        if (!['finished', 'failed', 'cancelled'].includes(result.kind)) return
        if (result.next) return this.run(result.next)
        const toast = outcomeNotice(queueOutcome(this), translate(allDoneKey))
        ElMessage(toast)
        notifyDesktop(queueNotice(kind, toast))
        whenEnded?.(this)
      },
      /** Takes a native event meant for this queue's running job; false when it is not. */
      receive(obj, args) {
        const now = Date.now()
        let result = { kind: 'ignored' }
        if (obj === 'FFmpegProgress') result = applyProgress(this, args, now)
        else if (obj === 'FFmpegCancelled') result = applyCancelled(this, args, now)
        else if (obj === 'FFmpegPieces') result = applyPieces(this, args)
        this.follow(result)
        return result.kind !== 'ignored'
      },
      cancelRow(id) {
        if (this.running?.id === id) silently(command('cancel_ffmpeg', id))
      },
      /** "停止": empties the queue and cancels the running job. */
      stop() {
        const id = stopQueue(this)
        if (id) silently(command('cancel_ffmpeg', id))
      },
    },
    persist,
  })
}

export const useTranscodeQueue = defineRunQueue('queue-transcode', {
  kind: 'transcode',
  extra: () => ({}),
  makeJob: (row) => ({
    id: row.id,
    filepath: row.filepath,
    format: row.data.format,
    facts: row.data.facts,
    factsError: row.data.factsError,
    factsDetail: row.data.factsDetail,
  }),
  targetOf: (row) => row.data.format,
  // A new row starts on a format it can be converted to; one set to its own
  // format (through "批量修改") needs no conversion and is skipped.
  formatOf: (record) => firstFormatFor(record.filename),
  skip: (row) => isFormatDisabled(row.filename, row.data.format),
  argsOf: (job) => {
    if (job.factsError) throw Object.assign(new Error(job.factsError), { detail: job.factsDetail ?? '' })
    // The arguments with what the result must hold, for its check.
    return plannedRun(transcodeJob(job.filepath, job.format, job.facts), [{ path: job.filepath, stamp: job.facts?.stamp }])
  },
  allDoneKey: 'queue.transcodeDone',
  describe: true,
})

export const useSplitQueue = defineRunQueue('queue-split', {
  kind: 'split',
  // Pieces to the frame unless the user picks the fast mode (pieces from key frames).
  extra: () => ({ sec: 3600, mode: 'exact' }),
  makeJob: (row, queue) => ({ id: row.id, filepath: row.filepath, sec: queue.sec, mode: queue.mode }),
  targetOf: (row, queue) => queue.sec,
  commandOf: splitCommand,
  // The rows stay when the queue ends: each shows the pieces it made.
  allDoneKey: 'queue.splitDone',
  // Each row tells before the start what its pieces keep.
  describe: true,
})

/**
 * The merge page's list: one native merge of all rows, shown in the progress
 * dialog. Before the start, "merge_check" says what the merge will do with
 * the rows in their order; `checks` holds its answer (not stored: it is asked
 * again when the page shows).
 */
export const useMergeQueue = defineStore('queue-merge', {
  state: () => createQueueState({ dir: '', checks: createCheckState(), lastOutput: '' }),
  getters: {
    plan: (state) => mergePlan(state.checks, { empty: state.rows.length === 0, busy: state.busy }),
  },
  actions: {
    add(records) {
      addVideos(this, inNameOrder(records))
    },
    remove(filepath) {
      removeRow(this, filepath)
    },
    move(from, to) {
      return moveRow(this, from, to)
    },
    /** Asks what merging the rows as they stand would do, one request at a time. */
    check(options) {
      this.ask(wantCheck(this.checks, checkRequest(this.rows, this.dir), options))
    },
    ask(request) {
      if (!request) return
      const answered = (outcome) => this.ask(takeCheckAnswer(this.checks, request, outcome))
      command('merge_check', request).then(
        (reply) => answered(checkOutcome(reply, replyResult(reply))),
        (error) => answered({ error: error?.message ?? String(error) }),
      )
    },
    start() {
      const plan = this.plan
      if (this.busy || plan.disabled) return
      const request = startMerge(this, plan.convert)
      this.lastOutput = '' // a new result is on its way
      // Its parts and the join go at different paces: the time left is a steady range.
      useProgressStore().start(MERGE_TASK, translate('merge.running'), { estimate: formatStagedEta })
      this.show(MERGE_START_TEXT)
      command('merge-video', request).then(
        (reply) => {
          // The answer comes after the run; a success has been reported by then.
          const outcome = jobOutcome(reply)
          if (outcome.kind === JOB_CANCELLED) return this.end(ROW_CANCELLED)
          if (outcome.kind === JOB_FAILED) {
            ElMessage({ type: 'error', message: translate('merge.failed') })
            notifyDesktop(jobNotice('merge', { ok: false, reason: outcome.message || translate('merge.checkFiles') }))
          }
          this.end()
        },
        () => this.end(),
      )
    },
    show(text) {
      const update = mergeProgressUpdate(text)
      if (!update) return
      const progress = useProgressStore()
      progress.update(update.value, update.title, parseProgressText(text))
      if (update.done) {
        progress.finish()
        if (update.output) this.lastOutput = update.output
        ElMessage({ type: 'success', message: translate('merge.succeeded') })
        notifyDesktop(jobNotice('merge', { ok: true, name: fileNameOf(update.output ?? '') }))
        finishAndClear(this)
        return
      }
      setRowsProcess(this, update.value)
    },
    // A merge that ends without success leaves neither the dialog nor the
    // busy state behind; the rows come back showing rowState.
    end(rowState) {
      if (!this.busy) return
      abandonMerge(this, rowState)
      useProgressStore().finish()
    },
    receive(obj, args) {
      if (!this.busy) return false
      if (obj === 'FFmpegProgress' && parseProgressText(args)?.id === MERGE_TASK) {
        this.show(args)
        return true
      }
      if (obj === 'FFmpegCancelled' && args === MERGE_TASK) {
        this.end(ROW_CANCELLED)
        return true
      }
      return false
    },
  },
  persist,
})

/** All queues, created (and restored) together when the window starts. */
export function useQueues() {
  return [useTranscodeQueue(), useSplitQueue(), useMergeQueue()]
}

/** Offers a native event to the queues; true when one of them took it. */
export function routeToQueues(queues, obj, args) {
  return queues.some((queue) => queue.receive(obj, args))
}
