// @vitest-environment node
// The wire's list (src/wire.json) against what both sides' sources use: a
// command the page sends that no handler takes, an event the native side
// sends that the page does not know, a page method no event calls, or a name
// in the list one side has dropped all fail here.
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import WIRE from '../../wire.json'

const WEB = fileURLToPath(new URL('../..', import.meta.url))
const NATIVE = fileURLToPath(new URL('../../../../src', import.meta.url))

function filesUnder(dir, keep) {
  return readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((entry) => entry.isFile() && keep(entry.name, entry.parentPath ?? entry.path))
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name))
}

// Comments say what a name means; only code uses it.
const withoutComments = (text) => text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"])\/\/.*$/gm, '$1')
const read = (path) => withoutComments(readFileSync(path, 'utf8'))

const nativeFiles = filesUnder(NATIVE, (name) => /\.(cpp|h)$/.test(name)).map((path) => ({ path, text: read(path) }))
const webFiles = filesUnder(WEB, (name, dir) => /\.(js|vue)$/.test(name) && !/__tests__/.test(dir))
  .map((path) => ({ path, text: read(path) }))

function matches(files, pattern, group = 1) {
  const found = new Set()
  for (const { text } of files) for (const m of text.matchAll(pattern)) if (m[group] !== undefined) found.add(m[group])
  return found
}
const sorted = (names) => [...names].sort()
const nativeFile = (suffix) => nativeFiles.filter((f) => f.path.endsWith(suffix))

// The native side: the dispatch tables, and every event it sends.
const handled = matches(nativeFile('gateway/dispatch_table.cpp'), /\{"([^"]+)",\s*cmd_\w+\}/g)
const execHandled = matches(nativeFile('commands/exec.cpp'), /\{"(\w+)",\s*(?:exec|cmd_exec)_\w+\}/g)
const sentKinds = new Set([
  ...matches(nativeFiles, /ApiBodyData\{"(\w+)"/g),
  ...matches(nativeFiles, /post\(\{"(\w+)"/g),
])
const emitted = matches(nativeFiles, /emit\("([\w-]+)"/g)

// The page: the names its calls send (command and call take the name first;
// the cut form's ask a purpose, then the name; job builders return
// [name, task id, ...]; the service fetch names its command itself), and
// the methods its pages expose.
const CALL = /\b(?:command|call)\(\s*'([^']+)'(?:\s*,\s*'([^']*)')?/g
const calls = webFiles.flatMap(({ text }) => [...text.matchAll(CALL)].map((m) => [m[1].toLowerCase(), m[2]]))
const sentCommands = new Set([
  ...calls.map(([name]) => name),
  ...matches(webFiles, /\bask\(\s*'[^']*'\s*,\s*'([^']+)'/g),
  ...matches(webFiles, /\[\s*'([a-z][\w-]*)'\s*,\s*(?:job\.)?id\b/g),
  ...matches(webFiles, /\bapiname:\s*'([\w-]+)'/g),
])
const sentExec = new Set(calls.filter(([name, sub]) => name === 'exec' && sub !== undefined).map(([, sub]) => sub))
const EXPOSED = /defineExpose\(\{([\s\S]*?)\n?\}\)/g
const exposed = new Set(
  webFiles.filter((f) => f.path.endsWith('.vue')).flatMap(({ text }) =>
    [...text.matchAll(EXPOSED)].flatMap(([, body]) =>
      body.includes('\n')
        ? [...body.matchAll(/^ {2}(\w+)\s*[(:,]/gm)].map((m) => m[1])
        : body.split(',').map((key) => key.trim()).filter(Boolean))),
)
const quotedInWeb = (name) => webFiles.some(({ text }) => text.includes(`'${name}'`))

const kindsRouted = (...routes) => Object.keys(WIRE.events).filter((obj) => routes.includes(WIRE.events[obj].route))

describe('the wire list', () => {
  it('is read from both sides', () => {
    // Each scan finds names, so an empty answer below means a real gap.
    for (const found of [handled, execHandled, sentKinds, emitted, sentCommands, sentExec, exposed]) {
      expect(found.size).toBeGreaterThan(0)
    }
  })

  it('names every command the gateway handles, and no other', () => {
    expect(sorted(handled)).toEqual(sorted(Object.keys(WIRE.commands)))
    expect(sorted(execHandled)).toEqual(sorted(Object.keys(WIRE.exec)))
  })

  it('names every command the page sends; each it lists is sent by the page or marked for the command line', () => {
    expect(sorted(sentCommands).filter((name) => !Object.hasOwn(WIRE.commands, name))).toEqual([])
    const pageCommands = Object.keys(WIRE.commands).filter((name) => !WIRE.commands[name].call)
    expect(sorted(pageCommands)).toEqual(sorted(sentCommands))
    expect(sorted(sentExec)).toEqual(sorted(Object.keys(WIRE.exec)))
  })

  it('names every event kind the native side sends, and no other', () => {
    expect(sorted(sentKinds)).toEqual(sorted(Object.keys(WIRE.events)))
  })

  it('names the channels the native side sends on, and the page listens to each', () => {
    expect(sorted(emitted)).toEqual(sorted(WIRE.channels))
    expect(WIRE.channels.filter((channel) => !quotedInWeb(channel))).toEqual([])
  })

  it('says how each event is taken, and the page takes it so', () => {
    for (const [obj, kind] of Object.entries(WIRE.events)) {
      expect(WIRE.channels, obj).toContain(kind.channel)
      expect(['text', 'json'], obj).toContain(kind.args)
      expect(['notice', 'page', 'run', 'progress', 'header', 'runtime', 'call'], obj).toContain(kind.route)
    }
    // A page kind needs a page with that method; a run's events are taken by
    // the queues or by a page that follows runs of its own.
    expect(kindsRouted('page').filter((obj) => !exposed.has(obj))).toEqual([])
    expect(kindsRouted('run', 'header', 'runtime').filter((obj) => !exposed.has(obj) && !quotedInWeb(obj))).toEqual([])
  })

  it('leaves no page method that no event calls', () => {
    // "error": a failure is also handed to the shown page.
    const called = new Set([...kindsRouted('page', 'run'), 'error'])
    expect(sorted(exposed).filter((method) => !called.has(method))).toEqual([])
  })

  it('says what each reply holds', () => {
    for (const [name, command] of [...Object.entries(WIRE.commands), ...Object.entries(WIRE.exec)]) {
      expect(['text', 'json', 'value'], name).toContain(command.reply)
    }
  })
})
