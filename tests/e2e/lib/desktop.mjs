// The desktop around the window in the end-to-end tests: a private session
// bus with stand-ins for its services, and the window manager's part.
import { spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';

const testProgram = (name) => join(dirname(process.env.VIDEOTOOLS_BINARY), 'tests', name);

// The next line a child writes, or an error after the limit.
export async function nextLine(lines, what, limitMs = 10000) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} said nothing`)), limitMs);
  });
  try {
    return await Promise.race([lines[Symbol.asyncIterator]().next().then((next) => {
      if (next.done) throw new Error(`${what} ended`);
      return next.value;
    }), limit]);
  } finally {
    clearTimeout(timer);
  }
}

// A dbus-daemon of the test's own that starts no services: a name is owned
// only while the test's stand-in runs. {child, address}
export async function startBus(folder) {
  const config = join(folder, 'bus.conf');
  writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=${folder}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>\n`);
  const child = spawn('dbus-daemon', ['--nofork', '--print-address=1', `--config-file=${config}`], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return { child, address: await nextLine(createInterface({ input: child.stdout }), 'dbus-daemon') };
}

// Starts a stand-in from tests/ (fake_file_manager, fake_notifier) on the
// bus, writing what it is asked to record. {child, lines}
export async function startBusService(name, bus, record) {
  const child = spawn(testProgram(name), [record], {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  const lines = createInterface({ input: child.stdout });
  const first = await nextLine(lines, name);
  if (first !== 'ready') throw new Error(`${name} said ${first}`);
  return { child, lines };
}

export async function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  child.kill('SIGTERM');
  await once(child, 'exit');
}

// The window manager's part: "close PID", "focus PID", "unfocus", "focused PID".
export function windowManager(...args) {
  const run = spawnSync(testProgram('fake_window_manager'), args.map(String), { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`fake_window_manager ${args.join(' ')}: ${run.stderr}`);
  return run.stdout.trim();
}

// xprop and xwininfo print names as UTF-8 under a UTF-8 locale.
function x11(program, args, display) {
  const run = spawnSync(program, args, {
    encoding: 'utf8',
    env: { ...process.env, LC_ALL: 'C.UTF-8', ...(display ? { DISPLAY: display } : {}) },
  });
  return run.status === 0 ? run.stdout : '';
}

// The quoted texts of an xprop line: WM_CLASS(STRING) = "a", "b" -> ['a', 'b'].
const quoted = (line) => [...(line ?? '').matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);

// The shown top-level windows of process pid on the X display:
// [{id, name, wmClass: [instance, class], transientFor, x, y, width, height}].
export function shownWindows(pid, display) {
  const tree = x11('xwininfo', ['-root', '-children'], display);
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) /gm)].map((m) => m[1]);
  const windows = [];
  for (const id of ids) {
    const info = x11('xwininfo', ['-id', id], display);
    if (!/Map State: IsViewable/.test(info)) continue;
    const props = x11('xprop', ['-id', id, '_NET_WM_PID', 'WM_CLASS', 'WM_TRANSIENT_FOR', '_NET_WM_NAME'], display);
    const line = (name) => props.split('\n').find((l) => l.startsWith(name));
    if (Number(/= (\d+)/.exec(line('_NET_WM_PID') ?? '')?.[1]) !== pid) continue;
    const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
    windows.push({
      id: Number(id),
      name: quoted(line('_NET_WM_NAME'))[0] ?? null,
      wmClass: quoted(line('WM_CLASS')),
      transientFor: Number(/window id # (0x[0-9a-f]+)/.exec(line('WM_TRANSIENT_FOR') ?? '')?.[1] ?? NaN) || null,
      x: number('Absolute upper-left X'),
      y: number('Absolute upper-left Y'),
      width: number('Width'),
      height: number('Height'),
    });
  }
  return windows;
}

// An X server of the test's own with one screen of that size, on a display
// it picks free. {child, display}
export async function startXServer(size) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const number = await nextLine(createInterface({ input: child.stdio[3] }), 'Xvfb');
  return { child, display: `:${number.trim()}` };
}

// A real click of the pointer at a point of the screen (device pixels), or a
// real key (by its X name) to the window under the pointer.
function fakeInput(args, display) {
  const run = spawnSync(testProgram('fake_input'), args.map(String), {
    encoding: 'utf8', env: { ...process.env, ...(display ? { DISPLAY: display } : {}) },
  });
  if (run.status !== 0) throw new Error(`fake_input ${args.join(' ')}: ${run.stderr}`);
}
export const pointerClick = (x, y, display) => fakeInput(['click', Math.round(x), Math.round(y)], display);
export const pressKey = (name, display) => fakeInput(['key', name], display);
export const typeText = (text, display) => fakeInput(['type', text], display);
