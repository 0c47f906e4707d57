// The donation page's state and its payment watch, apart from the page so
// the rules (one budget of polls per visit, one thank-you) are testable.
import { serviceReplied } from './service.js'

export const POLL_LIMIT = 100
export const POLL_INTERVAL_MS = 3000
export const START_PLAN_ID = 11

/** A fresh visit: no plans, no code, no order, nothing polled. */
export function createDonation() {
  return {
    plans: [],
    planId: START_PLAN_ID,
    price: 0,
    deviceCode: '',
    order: { errcode: 1 },
    paid: false,
    polls: 0,
    unreachable: false,
  }
}

/**
 * Takes the plans of a "GetRechargePrices" reply and selects the first. A
 * reply without plans, or none at all (the call failed), marks the service
 * unreachable.
 */
export function applyPrices(state, reply) {
  const plans = serviceReplied(reply) ? reply.data.obj?.plans : undefined
  if (!Array.isArray(plans)) {
    state.unreachable = true
    return false
  }
  state.plans = plans.filter((plan) => plan && typeof plan === 'object')
  if (state.plans.length > 0) selectPlan(state, state.plans[0].id)
  return true
}

/**
 * The price as the page shows it: the selected plan's own price, or nothing
 * while no plan has come (the start price 0 is no price the service gave).
 */
export function priceShown(state) {
  const plan = state.plans.find((p) => p.id === state.planId)
  return plan && state.price != null ? String(state.price) : ''
}

/** Picks a plan by id; the price follows it. */
export function selectPlan(state, id) {
  const plan = state.plans.find((p) => p.id === id)
  if (!plan) return
  state.planId = plan.id
  state.price = plan.price
}

/** Takes the device code of a "GetDeviceCode" reply. */
export function applyDeviceCode(state, reply) {
  if (reply?.code !== 200 || !reply.data || typeof reply.data !== 'object') return
  const code = reply.data.obj
  if (typeof code === 'string' && code !== '') state.deviceCode = code
}

/**
 * Takes the payment order of a "GetPayInfo" reply. Returns true when polling
 * should start: any reply with data does (a refused order has an empty one);
 * a reply without data (service unreachable) leaves the order as it was.
 */
export function applyPayInfo(state, reply) {
  if (!serviceReplied(reply)) {
    state.unreachable = true
    return false
  }
  state.order = reply.data.obj
  return true
}

/** True when the order carries a payment code to show. */
export function hasPaymentCode(order) {
  return Boolean(order) && typeof order === 'object' && Number(order.errcode) === 0 && Boolean(order.urlQrcode)
}

/** The order id as the gateway's text argument ("" for no order). */
export function orderIdOf(order) {
  if (!order || typeof order !== 'object' || order.orderid == null) return ''
  return String(order.orderid)
}

/**
 * Reads a "GetPayStatus" reply. Any non-empty result counts as paid; a reply
 * without data changes nothing. Returns true only for the reply that turns
 * the paid flag on, so the thank-you shows once.
 */
export function applyPayStatus(state, reply) {
  if (state.paid || !reply || !reply.data || typeof reply.data !== 'object') return false
  if (!reply.data.obj) return false
  state.paid = true
  return true
}

/**
 * The payment watch of one visit. start() begins a chain of polls: each sends
 * "GetPayStatus" for the current order and, while unpaid and within the
 * visit's one budget, schedules the next after the interval. All chains of a
 * visit share the counter in state.
 */
export function createPayWatch(state, { send, onPaid, setTimer = setTimeout }) {
  function poll() {
    if (state.paid || state.polls >= POLL_LIMIT) return
    state.polls += 1
    Promise.resolve()
      .then(() => send(orderIdOf(state.order)))
      .then((reply) => {
        if (applyPayStatus(state, reply)) onPaid()
      })
      .catch(() => {})
    if (!state.paid && state.polls < POLL_LIMIT) setTimer(poll, POLL_INTERVAL_MS)
  }
  return { start: poll }
}
