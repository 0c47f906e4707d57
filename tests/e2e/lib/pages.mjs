// Helpers for driving the pages of the window: navigation, clicks on
// elements found by CSS, typing, toasts, and small clips made with ffmpeg.
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// Runs a script in the page and returns its value.
export function js(session, script, args = []) {
  return session.execute(script, args);
}

export function tempFolder(prefix = 'videotools-e2e-') {
  return mkdtempSync(join(tmpdir(), prefix));
}

// A new folder of that name inside parent (a test's clips keep to their own).
export function subFolder(parent, name) {
  const dir = join(parent, name);
  mkdirSync(dir);
  return dir;
}

export function removeFolder(folder) {
  if (folder) rmSync(folder, { recursive: true, force: true });
}

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  if (result.status !== 0) {
    throw new Error(`${program} ${args.join(' ')} failed (${result.status}): ${result.stderr}`);
  }
  return result.stdout;
}

// A small H.264/AAC clip with a key frame every second, so stream-copy cuts land on seconds.
export function makeClip(path, { size = '64x64', rate = 10, duration = 3 } = {}) {
  run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=${rate}:duration=${duration}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=44100:duration=${duration}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', String(rate), '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-shortest', path,
  ]);
  return path;
}

// {format, duration, streams: [codec_type...], codecs: [codec_name...]} of a media file.
export function probe(path) {
  const json = JSON.parse(run('ffprobe', [
    '-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', path,
  ]));
  return {
    format: json.format.format_name,
    duration: Number(json.format.duration),
    streams: json.streams.map((s) => s.codec_type),
    codecs: json.streams.map((s) => s.codec_name),
  };
}

// Finds one element by CSS selector; throws when there is none.
export async function find(session, css) {
  const found = await session.cmd('POST', '/element', { using: 'css selector', value: css });
  return found[ELEMENT];
}

// The first element matching css that is shown (has a layout box and is not hidden).
export async function findShown(session, css) {
  const element = await js(session, 
    `for (const el of document.querySelectorAll(arguments[0])) {
       const style = getComputedStyle(el);
       if (el.getClientRects().length > 0 && style.visibility !== 'hidden') return el;
     }
     return null;`,
    [css],
  );
  return element ? element[ELEMENT] : null;
}

// A real WebDriver click on the first shown element matching css. Waits for
// one to be shown and clickable (a popper may still be moving into place).
export async function click(session, css, timeoutMs = 10000) {
  await session.waitFor(async () => {
    const id = await findSettled(session, css);
    if (!id) return false;
    await session.cmd('POST', `/element/${id}/click`, {});
    return true;
  }, `a clickable ${css}`, timeoutMs);
}

// Saves a screenshot under the artifacts folder, once the page has painted
// what it shows now (a busy machine can otherwise hand back an older frame).
export async function capture(session, name) {
  await session.executeAsync(
    'await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));',
  );
  return session.screenshot(name);
}

// Replaces the text of an input by typing: the caret goes to the end, the old
// text is erased with backspaces, then the new text is typed.
export async function type(session, css, text) {
  const id = await find(session, css);
  const old = await js(session, 'return document.querySelector(arguments[0]).value', [css]);
  await session.cmd('POST', `/element/${id}/value`, { text: '\uE003'.repeat(String(old).length) + text });
}

// The first shown element matching css whose popper (if any) has finished
// its entry animation, so a click lands where it is drawn.
export async function findSettled(session, css) {
  const found = await session.executeAsync(
    `const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
     const el = Array.from(document.querySelectorAll(args[0])).find(shown);
     if (!el) return null;
     const popper = el.closest('.el-popper');
     if (popper && popper.getAnimations({ subtree: true }).length > 0) return null;
     // A list placed by script can still move after it shows: the element
     // must stand still across two frames.
     const place = () => JSON.stringify(el.getBoundingClientRect());
     const before = place();
     await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
     return shown(el) && place() === before ? el : null;`,
    [css],
  );
  if (!found.ok) throw new Error(found.error);
  return found.value ? found.value[ELEMENT] : null;
}

// Goes to a hash route and waits for the page's own hook. A route that is
// shown already is left first, so the page starts afresh.
export async function goto(session, route, pageHook) {
  // The router's first navigation (to the home page) writes its route when it
  // ends; a route set before then is overwritten. Under load that first
  // navigation can take seconds after the window shows.
  const current = await session.waitFor(
    () => js(session, 'return /^#\\/./.test(location.hash) ? location.hash : null'),
    'the first route',
  );
  if (current === `#${route}`) {
    const away = route === '/dashboard/home' ? ['/setting/home', null] : ['/dashboard/home', 'page-home'];
    await js(session, 'location.hash = arguments[0]; return 1;', [`#${away[0]}`]);
    await session.waitFor(() => js(session, 'return location.hash === arguments[0]', [`#${away[0]}`]), 'leaving the route');
    if (away[1]) await waitShown(session, `[data-test=${away[1]}]`);
  }
  await js(session, 'location.hash = arguments[0]; return 1;', [`#${route}`]);
  await markToasts(session);
  if (pageHook) await waitShown(session, `[data-test=${pageHook}]`);
}

export async function waitShown(session, css, timeoutMs = 20000) {
  return session.waitFor(() => findShown(session, css), `${css} to be shown`, timeoutMs);
}

// Texts of all elements matching css.
export function texts(session, css) {
  return js(session, 
    'return Array.from(document.querySelectorAll(arguments[0])).map((el) => el.textContent.trim());',
    [css],
  );
}

// Marks the toasts shown now, so that waitToast only sees later ones.
export function markToasts(session) {
  // Every toast the page shows is kept from then on, so a wait finds one that
  // came and went (a toast lasts three seconds) while the test waited for
  // something else.
  return js(session, `
    if (!window.__e2eToasts) {
      const toasts = (window.__e2eToasts = { shown: [], seen: 0 });
      const keep = (node) => {
        if (!(node instanceof Element)) return;
        if (node.matches('.el-message')) toasts.shown.push(node);
        node.querySelectorAll('.el-message').forEach((el) => toasts.shown.push(el));
      };
      document.querySelectorAll('.el-message').forEach((el) => toasts.shown.push(el));
      new MutationObserver((changes) => changes.forEach((change) => change.addedNodes.forEach(keep)))
        .observe(document.body, { childList: true, subtree: true });
    }
    window.__e2eToasts.seen = window.__e2eToasts.shown.length;
    return 1;`);
}

// Waits for a toast (Element Plus message) holding the text, shown since the
// last markToasts (even if it has gone again); returns its text.
export function waitToast(session, text, timeoutMs = 20000) {
  return session.waitFor(
    () => js(session,
      `const toasts = window.__e2eToasts;
       // A page loaded anew since the mark has only the toasts it shows.
       const shown = toasts ? toasts.shown.slice(toasts.seen) : [...document.querySelectorAll('.el-message')];
       return shown.map((el) => el.textContent.trim()).find((t) => t.includes(arguments[0])) || null;`,
      [text],
    ),
    `the toast "${text}"`,
    timeoutMs,
  );
}

// Delivers a file drop to the page exactly as the shell does after a real drop.
export function dropFiles(session, paths) {
  return js(session, 
    'window.__SHELL__.__emit("file-drop", JSON.stringify(arguments[0])); return 1;',
    [paths],
  );
}

// The rows of the shown batch page: [{filepath, status, id, name, error, output}].
export function rows(session) {
  return js(session, `return Array.from(document.querySelectorAll('[data-test=row]')).map((el) => ({
    id: el.dataset.id,
    filepath: el.dataset.filepath,
    status: el.dataset.status,
    name: el.querySelector('[data-test=row-name]')?.textContent.trim(),
    text: el.textContent.trim(),
    error: el.querySelector('[data-test=row-error]')?.textContent.trim() ?? null,
    output: el.querySelector('[data-test=row-done]')?.dataset.output ?? null,
    done: el.querySelector('[data-test=row-done]')?.textContent.trim() ?? null,
  }));`);
}

// Box and colours of the first element matching css.
export function box(session, css) {
  return js(session, 
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     const s = getComputedStyle(el);
     return { x: r.x, y: r.y, width: r.width, height: r.height,
       background: s.backgroundColor, color: s.color, text: el.textContent.trim() };`,
    [css],
  );
}

// Today's date as YYYYMMDD in local time.
export function yyyymmdd(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}${pad(date.getMonth() + 1)}${pad(date.getDate())}`;
}

// Starts recording the names ("obj") of the native "message" events the page
// receives, after the page's own handlers; returns how many were seen so far.
export function recordEvents(session) {
  return js(session, `
    if (!window.__e2eEvents) {
      window.__e2eEvents = [];
      window.__SHELL__.listen('message', (payload) => {
        try { window.__e2eEvents.push(JSON.parse(payload).obj); } catch { window.__e2eEvents.push(null); }
      });
    }
    return window.__e2eEvents.length;`);
}

// Waits until more than `since` recorded events named obj have arrived.
export function waitEvent(session, obj, since, timeoutMs = 20000) {
  return session.waitFor(
    () => js(session, 
      'return window.__e2eEvents.slice(arguments[1]).includes(arguments[0])',
      [obj, since],
    ),
    `the event ${obj}`,
    timeoutMs,
  );
}

// Empties the shown batch page's list the way a user does, one "删除" after
// another: the lists are kept between visits and restarts.
export async function clearRows(session) {
  for (;;) {
    const count = await js(session, 'return document.querySelectorAll("[data-test=row]").length');
    if (count === 0) break;
    await click(session, '[data-test=row-delete]:not([disabled])');
    await session.waitFor(
      () => js(session, 'return document.querySelectorAll("[data-test=row]").length').then((n) => n < count),
      'a row to be deleted',
    );
  }
  await waitShown(session, '[data-test=empty]');
}

// A clip long enough for a real job to report progress several times:
// small frames at one per second, uncompressed sound, so making it is quick
// while converting its sound to MP3 takes seconds.
export function makeLongClip(path, duration) {
  run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc=size=32x32:rate=1:duration=${duration}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:sample_rate=44100:duration=${duration}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '1', '-pix_fmt', 'yuv420p',
    '-c:a', 'pcm_s16le', '-shortest', path,
  ]);
  return path;
}

// Writes the program's settings file under a fresh XDG_CONFIG_HOME inside
// folder; returns that configuration folder.
export function writeSettings(folder, settings) {
  const config = join(folder, 'config');
  mkdirSync(join(config, 'CyingVideoTools'), { recursive: true });
  writeFileSync(join(config, 'CyingVideoTools', 'config.json'), JSON.stringify(settings));
  return config;
}

// The environment of a window whose settings and page storage (the kept
// lists) live in folder: a second start finds what the first one kept.
export function keptWindowEnv(folder, settings) {
  return { XDG_CONFIG_HOME: writeSettings(folder, settings), XDG_DATA_HOME: join(folder, 'data') };
}

const FORMAT_LABELS = { mp4: 'MP4格式', mkv: 'MKV格式', mp3: 'MP3格式', flv: 'FLV格式', mov: 'Mov格式', wmv: 'WMV格式' };

// Chooses a format in a row's own select box (an Element Plus select: the
// options live in a popper attached to the body, one popper per select).
// Returns the ids of the formats that were disabled in the list.
export async function chooseFormatOfRow(session, rowId, format) {
  const select = `[data-test=row-format][data-id="${rowId}"]`;
  await click(session, select);
  await session.waitFor(() => findSettled(session, `.el-select-dropdown [data-test=format-${format}]`), 'the format list');
  const disabled = await js(session, `
    const shown = Array.from(document.querySelectorAll('.el-select-dropdown [data-test^=format-]'))
      .filter((el) => el.getClientRects().length > 0);
    return shown.filter((el) => el.classList.contains('is-disabled')).map((el) => el.dataset.test.slice(7));`);
  await click(session, `.el-select-dropdown [data-test=format-${format}]`);
  await session.waitFor(
    () => js(session, 'return document.querySelector(arguments[0]).textContent', [select])
      .then((t) => t.includes(FORMAT_LABELS[format])),
    `row ${rowId} to show ${FORMAT_LABELS[format]}`,
  );
  // Wait for the list to close, so that the next shown options are another select's.
  await session.waitFor(
    () => js(session, `return Array.from(document.querySelectorAll('.el-select-dropdown [data-test^=format-]'))
      .every((el) => el.getClientRects().length === 0)`),
    'the format list to close',
  );
  return disabled;
}
