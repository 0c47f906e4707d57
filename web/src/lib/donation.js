// Donation page state as pure functions: plans, the payment order, and the
// status poll whose budget of 100 is shared by every chain of one visit.
import { replyResult } from './command.js'

export const POLL_BUDGET = 100
export const POLL_INTERVAL_MS = 3000

/** The state a visit starts from. */
export function initialDonation() {
  return { planId: 11, price: 0, plans: [], deviceCode: '', order: { errcode: 1 }, paid: false, polls: 0 }
}

/** Takes the plans of a "GetRechargePrices" reply and selects the first; other replies change nothing. */
export function applyPlans(state, reply) {
  const result = replyResult(reply)
  const plans = result && Array.isArray(result.plans) ? result.plans : null
  if (!plans || plans.length === 0) return state
  return { ...state, plans, planId: plans[0].id, price: plans[0].price }
}

/** Picks a plan by id; its price follows. */
export function selectPlan(state, id) {
  const plan = state.plans.find((entry) => entry.id === id)
  return plan ? { ...state, planId: plan.id, price: plan.price } : state
}

/**
 * Takes a "GetPayInfo" reply. Without data (service unreachable) nothing
 * changes and no poll starts; an empty obj (order refused) shows no code but
 * still polls, with an empty order id.
 */
export function applyOrder(state, reply) {
  if (!reply || reply.code !== 200 || !reply.data) return { state, startPolling: false }
  const result = replyResult(reply)
  const order = result && typeof result === 'object' ? result : { errcode: 1, orderid: '' }
  return { state: { ...state, order }, startPolling: true }
}

/** The order id as the gateway takes it: text, numbers as their decimal text. */
export function orderIdText(order) {
  const id = order && order.orderid
  return id === undefined || id === null ? '' : String(id)
}

/** Whether a status answer means paid: anything but empty, false or zero. */
export function isPaidAnswer(obj) {
  return !(obj === undefined || obj === null || obj === '' || obj === false || obj === 0)
}

/** Counts one sent poll. */
export function countPoll(state) {
  return { ...state, polls: state.polls + 1 }
}

/** Whether the chain sends another poll after this one. */
export function shouldPollAgain(state) {
  return !state.paid && state.polls < POLL_BUDGET
}

/**
 * Takes a "GetPayStatus" reply; justPaid is true only for the reply that
 * first confirms the payment, so the toast shows once.
 */
export function applyPollReply(state, reply) {
  if (state.paid || !reply || reply.code !== 200 || !reply.data) return { state, justPaid: false }
  if (!isPaidAnswer(reply.data.obj)) return { state, justPaid: false }
  return { state: { ...state, paid: true }, justPaid: true }
}

/**
 * Runs one poll chain: send() resolves with the decoded reply, schedule(fn, ms)
 * defers, getState/setState hold the page state, onPaid() shows the success.
 */
export function startPollChain({ send, schedule, getState, setState, onPaid }) {
  const step = async () => {
    // A chain scheduled before the payment or the last poll of the budget stops here.
    if (getState().paid || getState().polls >= POLL_BUDGET) return
    const id = orderIdText(getState().order)
    setState(countPoll(getState()))
    if (shouldPollAgain(getState())) schedule(step, POLL_INTERVAL_MS)
    let reply
    try {
      reply = await send(id)
    } catch {
      return
    }
    const { state, justPaid } = applyPollReply(getState(), reply)
    setState(state)
    if (justPaid) onPaid()
  }
  return step()
}
