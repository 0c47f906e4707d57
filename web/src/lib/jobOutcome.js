// How a job's command says its job ended. The reply's payload names the
// outcome as a kind, so each caller learns the end of its own job and no
// other's: {obj: "done" | "failed" | "cancelled", args: the result or the
// reason, data: for a failure {detail: the tool's line behind it, kind: what
// kind of failure it is ("disk_full", "refused", ...)}}.

export const JOB_DONE = 'done'
export const JOB_FAILED = 'failed'
export const JOB_CANCELLED = 'cancelled'

/**
 * {kind, result} for a job that made its result, {kind, message, detail,
 * failure} for one that failed, {kind} for one that was cancelled. A call
 * refused before any job began (no outcome in its payload) failed as
 * "refused", its message the reason unless it is the envelope's plain
 * "success".
 */
export function jobOutcome(reply) {
  const payload = reply?.data
  const kind = payload && typeof payload === 'object' ? payload.obj : undefined
  if (kind === JOB_DONE) return { kind, result: String(payload.args ?? '') }
  if (kind === JOB_CANCELLED) return { kind }
  if (kind === JOB_FAILED) {
    const behind = payload.data && typeof payload.data === 'object' ? payload.data : {}
    return {
      kind,
      message: String(payload.args ?? ''),
      detail: String(behind.detail ?? ''),
      failure: String(behind.kind || 'failed'),
    }
  }
  const message = typeof reply?.message === 'string' && reply.message !== 'success' ? reply.message : ''
  return { kind: JOB_FAILED, message, detail: '', failure: 'refused' }
}
