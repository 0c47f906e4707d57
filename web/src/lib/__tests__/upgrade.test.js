import { describe, expect, it } from 'vitest'
import { upgradeOutcome } from '../upgrade.js'

const UPGRADE_DONE_TEXT = '升级完成，重新启动程序后即为新版本'
const UPGRADE_FAILED_TEXT = '升级没有完成，请稍后再试'

describe('the upgrade outcome', () => {
  it.each([
    ['the default envelope', { code: 0, message: 'success', data: null }, 'success', UPGRADE_DONE_TEXT],
    ['a failure with its reason', { code: 500, message: '升级程序无法启动，请稍后再试' }, 'error', '升级程序无法启动，请稍后再试'],
    ['a failure without a reason', { code: 500, message: '' }, 'error', UPGRADE_FAILED_TEXT],
    ['no reply at all', null, 'error', UPGRADE_FAILED_TEXT],
  ])('%s', (_, reply, type, message) => {
    expect(upgradeOutcome(reply)).toEqual({ type, message })
  })
})
