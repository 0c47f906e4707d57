// The two message tables against each other and against the sources: a key
// in one table only, or a key a page or module asks for that the tables lack,
// would show the key itself in the window.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { join, relative } from 'node:path'
import { afterEach, describe, expect, it } from 'vitest'
import zh from '../zh-CN.js'
import en from '../en.js'
import { MESSAGES, fillPlaceholders, handOverTranslation, setTranslateLanguage, translate } from '../translate.js'
import {
  MENU_TITLE_KEYS, changeLanguage, columnLabel, i18n, menuTitle, operationLabel, t, watermarkPositionLabel,
} from '../index.js'
import { buildMenu } from '../../lib/menu.js'
import { CHECK_COLUMNS } from '../../lib/mergeCheck.js'
import { OPERATIONS, WATERMARK_POSITIONS } from '../../lib/change.js'
import { FORMATS } from '../../lib/jobs.js'
import { CUT_MODES } from '../../lib/cuts.js'
import { ROW_LABELS } from '../../lib/queue.js'
import { NOTICE_TITLES } from '../../lib/notices.js'
import { donorBadge } from '../../lib/donor.js'

// Vitest runs in web/.
const SRC = join(process.cwd(), 'src')

/** Every dotted key of a nested table with its text. */
function flatten(table, prefix = '') {
  return Object.entries(table).flatMap(([name, value]) =>
    typeof value === 'string' ? [[`${prefix}${name}`, value]] : flatten(value, `${prefix}${name}.`),
  )
}

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return name === '__tests__' ? [] : sourceFiles(path)
    return /\.(vue|js)$/.test(name) ? [path] : []
  })
}

/** The literal keys a source asks for: t('group.key', …) and translate('group.key', …). */
export function keysAskedIn(text) {
  return [...text.matchAll(/(?<![\w.$])(?:t|translate)\(\s*(['"])([^'"\n]+)\1/g)].map((m) => m[2])
}

const placeholders = (text) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()

const zhKeys = new Map(flatten(zh))
const enKeys = new Map(flatten(en))

afterEach(() => {
  changeLanguage('zh-CN', null)
})

describe('message tables', () => {
  it('hold the same keys', () => {
    expect([...enKeys.keys()].filter((key) => !zhKeys.has(key))).toEqual([])
    expect([...zhKeys.keys()].filter((key) => !enKeys.has(key))).toEqual([])
  })

  it('hold only non-empty texts with the same placeholders in both languages', () => {
    for (const [key, text] of zhKeys) {
      expect(text, key).not.toBe('')
      expect(enKeys.get(key), key).not.toBe('')
      expect(placeholders(enKeys.get(key) ?? ''), key).toEqual(placeholders(text))
    }
  })

  it('read the same through vue-i18n as through the plain lookup', () => {
    // A text holding vue-i18n's own syntax (@:, |, braces) would come out changed.
    for (const [code, table] of Object.entries(MESSAGES)) {
      changeLanguage(code, null)
      for (const [key, text] of flatten(table)) {
        const params = Object.fromEntries(placeholders(text).map((name) => [name, `<${name}>`]))
        expect(t(key, params), `${code} ${key}`).toBe(fillPlaceholders(text, params))
      }
    }
  })

  it('hold every key the sources ask for', () => {
    const missing = []
    let asked = 0
    for (const file of sourceFiles(SRC)) {
      for (const key of keysAskedIn(readFileSync(file, 'utf8'))) {
        asked += 1
        if (!zhKeys.has(key) || !enKeys.has(key)) missing.push(`${relative(SRC, file)}: ${key}`)
      }
    }
    expect(missing).toEqual([])
    // The scan itself finds the pages' keys (a broken pattern would find none).
    expect(asked).toBeGreaterThan(100)
  })

  it('the scan reads the forms the sources use', () => {
    expect(keysAskedIn(`{{ t('batch.open') }} :label="t(\"setting.gpu\")" translate('row.waiting', { n })`)).toEqual([
      'batch.open',
      'setting.gpu',
      'row.waiting',
    ])
    expect(keysAskedIn('composer.t(key) split(\'a.b\') format(x)')).toEqual([])
  })
})

describe('keys made from names', () => {
  it('give every menu entry a title whose Chinese text is the route title', async () => {
    const { routes } = await import('../../router/routes.js')
    const items = buildMenu(routes).flatMap((item) => [item, ...(item.children ?? [])])
    expect(items.length).toBeGreaterThan(5)
    for (const item of items) {
      expect(MENU_TITLE_KEYS[item.name], item.name).toBeDefined()
      expect(menuTitle(item)).toBe(item.title)
    }
    changeLanguage('en', null)
    expect(items.map(menuTitle)).toEqual(['Home', 'Basics', 'Convert', 'Merge', 'Split', 'Edit video', 'Settings'])
  })

  it('give every merge check column, change operation and watermark position a text in both tables', () => {
    for (const column of CHECK_COLUMNS) {
      expect(columnLabel(column)).toBe(column.label)
      expect(enKeys.has(`mergeColumn.${column.key}`), column.key).toBe(true)
    }
    for (const op of OPERATIONS) {
      expect(operationLabel(op)).toBe(op.name)
      expect(enKeys.has(`operation.${op.id}`), op.id).toBe(true)
    }
    for (const position of WATERMARK_POSITIONS) {
      expect(watermarkPositionLabel(position)).toBe(position.label)
      expect(enKeys.has(`watermarkPosition.${position.id}`), position.id).toBe(true)
    }
  })
})

describe('labels of web/src/lib made from names', () => {
  const labels = () => [
    ...FORMATS.map((f) => f.label),
    ...CUT_MODES.map((m) => m.label),
    ...Object.values(ROW_LABELS),
    ...Object.values(NOTICE_TITLES),
    ...[28, 29, 30, 31].map((level) => donorBadge({ trialLevel: level })?.name),
  ]

  it('are Chinese by default and follow a switch to English', () => {
    const chinese = labels()
    expect(chinese.slice(0, 3)).toEqual(['MP4格式', 'FLV格式', 'TS格式'])
    changeLanguage('en', null)
    const english = labels()
    expect(english.slice(0, 3)).toEqual(['MP4', 'FLV', 'TS'])
    const known = new Set(flatten(en).map(([, text]) => text))
    // Each one is a text of the English table, none a key shown as it is.
    expect(english.filter((text) => !known.has(text))).toEqual([])
    expect(english.filter((text, i) => text === chinese[i] && !/^[A-Z0-9]+$/.test(text))).toEqual([])
  })
})

describe('translate (the lookup of modules without Vue)', () => {
  it('follows the window language while handed over to vue-i18n', () => {
    expect(translate('row.waiting')).toBe('等待中')
    changeLanguage('en', null)
    expect(translate('row.waiting')).toBe('Waiting')
    expect(translate('batch.pieces', { count: 3 })).toBe('3 pieces')
    expect(i18n.global.locale.value).toBe('en')
    expect(document.documentElement.getAttribute('lang')).toBe('en')
  })

  it('reads the tables itself when not handed over, Chinese by default', () => {
    handOverTranslation(null)
    try {
      setTranslateLanguage('zh-CN')
      expect(translate('batch.pieces', { count: 2 })).toBe('共 2 段')
      setTranslateLanguage('en')
      expect(translate('batch.pieces', { count: 2 })).toBe('2 pieces')
      expect(translate('error.nothing')).toBe('error.nothing')
      setTranslateLanguage('fr')
      expect(translate('row.waiting')).toBe('等待中')
    } finally {
      setTranslateLanguage('zh-CN')
      handOverTranslation(t)
    }
  })
})
