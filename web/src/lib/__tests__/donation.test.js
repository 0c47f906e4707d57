import { describe, expect, it } from 'vitest'
import {
  POLL_BUDGET,
  POLL_INTERVAL_MS,
  applyOrder,
  applyPlans,
  applyPollReply,
  initialDonation,
  isPaidAnswer,
  selectPlan,
  startPollChain,
} from '../donation.js'
import { bannerList } from '../banners.js'

const ok = (obj) => ({ code: 200, message: 'success', data: { obj, args: '', data: '' } })
const noData = { code: 0, message: 'success', data: null }

// A page stand-in: state in a box, timers queued by hand, polls answered from a script.
function harness(answers) {
  let state = { ...initialDonation(), order: { errcode: 0, orderid: 'VT1' } }
  const timers = []
  const sent = []
  let toasts = 0
  const deps = {
    send: async (id) => {
      sent.push(id)
      return answers(sent.length)
    },
    schedule: (fn, ms) => timers.push({ fn, ms }),
    getState: () => state,
    setState: (next) => {
      state = next
    },
    onPaid: () => {
      toasts += 1
    },
  }
  return {
    deps,
    sent,
    timers,
    state: () => state,
    toasts: () => toasts,
    // Fires every queued timer until none is left.
    async drain() {
      while (timers.length > 0) await timers.shift().fn()
    },
  }
}

describe('donation state', () => {
  it('takes the plans and selects the first with its price', () => {
    const plans = [
      { id: 11, name: '一杯咖啡', price: 6 },
      { id: 12, name: '一份午餐', price: 18 },
    ]
    const state = applyPlans(initialDonation(), ok({ plans }))
    expect(state.planId).toBe(11)
    expect(state.price).toBe(6)
    expect(selectPlan(state, 12).price).toBe(18)
    expect(selectPlan(state, 99)).toBe(state)
  })

  it('keeps the starting plan and price when the service has no answer', () => {
    for (const reply of [noData, ok('500'), ok(''), { code: 500, message: 'x', data: null }]) {
      const state = applyPlans(initialDonation(), reply)
      expect(state.planId).toBe(11)
      expect(state.price).toBe(0)
    }
  })

  it('an order reply without data changes nothing and starts no poll', () => {
    const before = initialDonation()
    const { state, startPolling } = applyOrder(before, noData)
    expect(state).toBe(before)
    expect(startPolling).toBe(false)
  })

  it('a refused order shows no code but still polls', () => {
    const { state, startPolling } = applyOrder(initialDonation(), ok(''))
    expect(state.order.errcode).not.toBe(0)
    expect(startPolling).toBe(true)
  })

  it('counts any non-empty answer as paid', () => {
    for (const obj of [{ paid: true }, '403', 'yes', 1, true]) expect(isPaidAnswer(obj)).toBe(true)
    for (const obj of ['', false, 0, null, undefined]) expect(isPaidAnswer(obj)).toBe(false)
  })

  it('a poll reply without data changes nothing', () => {
    const before = initialDonation()
    expect(applyPollReply(before, noData)).toEqual({ state: before, justPaid: false })
  })
})

describe('poll chain', () => {
  it('polls every 3 seconds and shows the success once', async () => {
    // Paid on the 5th poll; later answers confirm it again.
    const h = harness((n) => (n >= 5 ? ok({ paid: true }) : ok('')))
    await startPollChain(h.deps)
    expect(h.timers[0].ms).toBe(POLL_INTERVAL_MS)
    await h.drain()
    expect(h.state().paid).toBe(true)
    expect(h.toasts()).toBe(1)
    expect(h.sent).toEqual(['VT1', 'VT1', 'VT1', 'VT1', 'VT1'])
  })

  it('shares one budget of 100 between two presses', async () => {
    const h = harness(() => ok(''))
    await startPollChain(h.deps)
    await startPollChain(h.deps)
    await h.drain()
    expect(h.sent.length).toBe(POLL_BUDGET)
    expect(h.state().polls).toBe(h.sent.length)
    expect(h.toasts()).toBe(0)
  })

  it('a poll that fails to reach the native side ends quietly', async () => {
    const h = harness(() => Promise.reject(new Error('gone')))
    await startPollChain(h.deps)
    expect(h.state().paid).toBe(false)
  })
})

describe('bannerList', () => {
  it('takes the list of a 200 answer', () => {
    const data = [
      { id: 1, icon: 'http://127.0.0.1/b1.svg', name: 'a', link: 'http://127.0.0.1/1' },
      { id: 2, icon: 'http://127.0.0.1/b2.svg', name: 'b', link: 'http://127.0.0.1/2' },
    ]
    expect(bannerList({ status: 200, data })).toEqual(data)
  })

  it('is empty for anything else', () => {
    for (const answer of [null, { message: 'error', code: 400 }, { status: 404 }, { status: 200, data: null }, { status: 500, data: [{ icon: 'x' }] }]) {
      expect(bannerList(answer)).toEqual([])
    }
  })
})
