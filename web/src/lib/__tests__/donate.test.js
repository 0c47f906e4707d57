import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  applyDeviceCode, applyPayInfo, applyPayStatus, applyPrices, createDonation, createPayWatch, hasPaymentCode,
  orderIdOf, priceShown, selectPlan,
} from '../donate.js'
import { decodeReply } from '../reply.js'

// Replies built the way the native side sends them, then decoded by the
// client as replies of "exec" with a sub-command that asks the service.
const b64 = (text) => btoa(String.fromCharCode(...new TextEncoder().encode(text)))
const reply = (obj, code = 200) =>
  decodeReply(JSON.stringify({ code, message: 'success', data: b64(JSON.stringify({ obj, args: '', data: '' })) }), 'exec', 'GetPayInfo')
const emptyReply = () => decodeReply(JSON.stringify({ code: 0, message: 'success', data: null }), 'exec', 'GetPayInfo')

const PLANS = JSON.stringify({ plans: [{ id: 28, name: '金牌会员', price: 9.9 }, { id: 30, name: '钻石会员', price: 49 }] })
const ORDER = JSON.stringify({ errcode: 0, urlQrcode: 'http://127.0.0.1/qr/77.png', orderid: 77 })

describe('opening the page', () => {
  it('takes the plans and selects the first with its price', () => {
    const state = createDonation()
    expect(applyPrices(state, reply(PLANS))).toBe(true)
    expect(state.plans.map((p) => p.name)).toEqual(['金牌会员', '钻石会员'])
    expect([state.planId, state.price]).toEqual([28, 9.9])
    selectPlan(state, 30)
    expect([state.planId, state.price]).toEqual([30, 49])
    selectPlan(state, 99)
    expect([state.planId, state.price]).toEqual([30, 49])
    expect(priceShown(state)).toBe('49')
  })

  it('shows a free plan\'s price 0, and no price before plans came', () => {
    const state = createDonation()
    expect(priceShown(state)).toBe('')
    applyPrices(state, reply(JSON.stringify({ plans: [{ id: 5, name: '体验', price: 0 }] })))
    expect(priceShown(state)).toBe('0')
  })

  it.each([
    ['the service down', emptyReply()],
    ['a bare status number', reply('403')],
    ['an error code', reply(PLANS, 500)],
    ['no reply at all (the call failed)', null],
  ])('keeps plan 11 at price 0, shows no price and says the service is missing with %s', (_, answer) => {
    const state = createDonation()
    expect(applyPrices(state, answer)).toBe(false)
    expect(state).toMatchObject({ plans: [], planId: 11, price: 0, unreachable: true })
    expect(priceShown(state)).toBe('')
  })

  it('takes the device code only from a successful reply', () => {
    const state = createDonation()
    applyDeviceCode(state, emptyReply())
    expect(state.deviceCode).toBe('')
    applyDeviceCode(state, reply('A'.repeat(65)))
    expect(state.deviceCode).toBe('A'.repeat(65))
  })
})

describe('the payment order', () => {
  it('shows the code of an issued order and passes its numeric id as text', () => {
    const state = createDonation()
    expect(hasPaymentCode(state.order)).toBe(false)
    expect(applyPayInfo(state, reply(ORDER))).toBe(true)
    expect(hasPaymentCode(state.order)).toBe(true)
    expect(orderIdOf(state.order)).toBe('77')
  })

  it('polls with an empty id but shows no code when the service refused the order', () => {
    const state = createDonation()
    expect(applyPayInfo(state, reply(''))).toBe(true)
    expect(hasPaymentCode(state.order)).toBe(false)
    expect(orderIdOf(state.order)).toBe('')
  })

  it('keeps the order and starts no polling without the service', () => {
    const state = createDonation()
    applyPayInfo(state, reply(ORDER))
    expect(applyPayInfo(state, emptyReply())).toBe(false)
    expect(orderIdOf(state.order)).toBe('77')
    expect(state.unreachable).toBe(true)
  })
})

describe('payment status', () => {
  it.each([
    ['an empty result', reply('')],
    ['a reply without data', emptyReply()],
    ['no reply at all', undefined],
  ])('%s changes nothing', (_, answer) => {
    const state = createDonation()
    expect(applyPayStatus(state, answer)).toBe(false)
    expect(state.paid).toBe(false)
  })

  it.each([['a record', reply('{"paid":1}')], ['a bare status number', reply('403')], ['"1"', reply('1')]])(
    '%s counts as paid',
    (_, answer) => {
      const state = createDonation()
      expect(applyPayStatus(state, answer)).toBe(true)
      expect(state.paid).toBe(true)
    },
  )
})

describe('the payment watch', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  // A watch over a service that reports the order paid from the paidAt-th query on.
  function watch(paidAt = Infinity) {
    const state = createDonation()
    applyPayInfo(state, reply(ORDER))
    const sent = []
    const onPaid = vi.fn()
    const w = createPayWatch(state, {
      send: (id) => {
        sent.push(id)
        return Promise.resolve(sent.length >= paidAt ? reply('{"order":"77","paid":true}') : reply(''))
      },
      onPaid,
    })
    return { state, sent, onPaid, start: w.start }
  }

  it('polls every 3 seconds with the order id', async () => {
    const { sent, start } = watch()
    start()
    await vi.advanceTimersByTimeAsync(0)
    expect(sent).toEqual(['77'])
    await vi.advanceTimersByTimeAsync(2999)
    expect(sent).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(sent).toHaveLength(2)
  })

  it('stops after 100 polls in all, shared by two presses', async () => {
    const { sent, state, start } = watch()
    start()
    await vi.advanceTimersByTimeAsync(3000 * 10)
    expect(sent).toHaveLength(11)
    start() // the second press: one more chain on the same budget
    await vi.advanceTimersByTimeAsync(3000 * 200)
    expect(sent).toHaveLength(100)
    expect(state.polls).toBe(100)
    start() // a third press after the budget is spent sends nothing
    await vi.advanceTimersByTimeAsync(3000 * 5)
    expect(sent).toHaveLength(100)
  })

  it('shows the thanks once when the 5th poll confirms, then stops polling', async () => {
    const { sent, state, onPaid, start } = watch(5)
    start()
    await vi.advanceTimersByTimeAsync(3000 * 50)
    expect(state.paid).toBe(true)
    expect(sent).toHaveLength(5)
    expect(onPaid).toHaveBeenCalledTimes(1)
    // A later reply that confirms it again shows nothing more.
    expect(applyPayStatus(state, reply('1'))).toBe(false)
  })

  it('gives one thanks when two chains both see the payment', async () => {
    const { state, onPaid, start } = watch(3)
    start()
    await vi.advanceTimersByTimeAsync(1000)
    start()
    await vi.advanceTimersByTimeAsync(3000 * 20)
    expect(state.paid).toBe(true)
    expect(onPaid).toHaveBeenCalledTimes(1)
  })

  it('keeps polling through answers without data', async () => {
    const state = createDonation()
    applyPayInfo(state, reply(ORDER))
    const answers = [emptyReply(), emptyReply(), reply('1')]
    const onPaid = vi.fn()
    createPayWatch(state, { send: () => Promise.resolve(answers.shift() ?? reply('1')), onPaid }).start()
    await vi.advanceTimersByTimeAsync(3000 * 2)
    expect(state.polls).toBe(3)
    expect(state.paid).toBe(true)
    expect(onPaid).toHaveBeenCalledTimes(1)
  })
})
