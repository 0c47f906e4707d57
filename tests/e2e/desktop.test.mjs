// The window on a Linux desktop: its class and the desktop entry's agree,
// files handed to the program ("open with", `videotools --open`) join the
// conversion list of the one running window, the window fits a screen of a
// high scale factor, the file choosers sit over the window with a title, and
// Ctrl+O, Ctrl+Q and F1 do what their controls do.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { artifacts, Session } from './lib/webdriver.mjs';
import {
  clearRows, click, goto, js, makeClip, removeFolder, rows, tempFolder, waitShown, writeSettings,
} from './lib/pages.mjs';
import { programPid } from './lib/process.mjs';
import { pointerClick, pressKey, shownWindows, startXServer, stopChild, typeText } from './lib/desktop.mjs';

const APP_ID = 'live.cying.videotools';
const entryFile = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'packaging', `${APP_ID}.desktop`);
const HELP_URL = 'http://127.0.0.1:9/video-tools-help?from=desktop';
const CONTROL = '\uE009';
const F1 = '\uE031';

const folders = [];
after(() => folders.forEach(removeFolder));

// A work folder with settings and a browser opener on PATH that notes the
// address instead of opening a browser.
function workFolder() {
  const work = tempFolder();
  folders.push(work);
  const bin = join(work, 'bin');
  mkdirSync(bin);
  const opened = join(work, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const env = {
    XDG_CONFIG_HOME: writeSettings(work, { gpu: false, current_path: work, split_sec: 3600 }),
    PATH: `${bin}:${process.env.PATH}`,
    VIDEOTOOLS_HELP_URL: HELP_URL,
  };
  return { work, env, opened };
}

// Keys pressed together and let go in the reverse order.
function chord(session, ...keys) {
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
  return session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [...down, ...up] }] });
}

const mainWindow = (pid, display) => shownWindows(pid, display).find((w) => w.name === '澄影视频工具箱');

// `videotools --open FILE…` started as the file manager would, from folder.
function openWith(session, folder, files) {
  return spawnSync(process.env.VIDEOTOOLS_BINARY, ['--open', ...files], {
    cwd: folder, env: session.env, encoding: 'utf8', timeout: 60000,
  });
}

// The whole screen of an X display, saved under the artifacts folder.
async function grabScreen(display, name) {
  mkdirSync(artifacts, { recursive: true });
  const file = join(artifacts, `${name}.png`);
  await promisify(execFile)('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', '1920x1080',
    '-draw_mouse', '0', '-i', display, '-frames:v', '1', file,
  ]);
  return file;
}

const rowPaths = async (session) => (await rows(session)).map((row) => row.filepath);

test('the window bears the desktop entry\'s class; opened files join the one window\'s conversion list', async () => {
  const { work, env, opened } = workFolder();
  makeClip(join(work, 'a.mp4'), { duration: 1 });
  mkdirSync(join(work, 'more'));
  makeClip(join(work, 'more', '第二 b.mp4'), { duration: 1 });
  makeClip(join(work, 'more', 'c.mkv'), { duration: 1 });
  // Started with a path relative to its folder, as "videotools --open a.mp4".
  const session = await Session.start({ env, cwd: work, args: ['--open', 'a.mp4'] });
  try {
    const pid = programPid(session);
    await waitShown(session, '[data-test=page-transcode]');
    await session.waitFor(async () => (await rowPaths(session)).includes(join(work, 'a.mp4')), 'the opened file\'s row');

    // The task list matches the window to the entry by its class.
    const window = await session.waitFor(() => mainWindow(pid), 'the main window');
    assert.deepEqual(window.wmClass, [APP_ID, APP_ID]);
    const entry = readFileSync(entryFile, 'utf8');
    assert.match(entry, new RegExp(`^StartupWMClass=${APP_ID.replaceAll('.', '\\.')}$`, 'm'));
    assert.match(entry, /^Exec=videotools --open %F$/m);
    const types = /^MimeType=(.*)$/m.exec(entry)?.[1].split(';') ?? [];
    for (const type of ['video/mp4', 'video/x-matroska', 'video/quicktime', 'video/webm', 'audio/mpeg']) {
      assert.ok(types.includes(type), `${type} in ${types}`);
    }

    // The page's storage stays where it was before the window took the
    // entry's name, so what the page saved is found after an upgrade.
    await js(session, 'localStorage.setItem("desktop-test", "1"); return 1;');
    await session.waitFor(() => existsSync(join(session.env.XDG_DATA_HOME, 'videotools', 'storage')), 'the page storage');
    assert.equal(existsSync(join(session.env.XDG_DATA_HOME, APP_ID)), false);

    // A later start from another folder hands its files to this window and ends.
    await goto(session, '/dashboard/home', 'page-home');
    const later = openWith(session, join(work, 'more'), ['第二 b.mp4', 'c.mkv']);
    assert.equal(later.status, 0, later.stderr);
    await waitShown(session, '[data-test=page-transcode]');
    await session.waitFor(async () => {
      const paths = await rowPaths(session);
      return paths.includes(join(work, 'more', '第二 b.mp4')) && paths.includes(join(work, 'more', 'c.mkv'))
        && paths.includes(join(work, 'a.mp4'));
    }, 'the later start\'s rows beside the first');
    // A start without files just brings the window up.
    const bare = openWith(session, work, []);
    assert.equal(bare.status, 0, bare.stderr);
    assert.equal(shownWindows(pid).filter((w) => w.name === '澄影视频工具箱').length, 1);
    assert.equal((await rows(session)).length, 3);

    // F1 does what the help button does.
    await chord(session, F1);
    const help = await session.waitFor(
      () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim() || null : null),
      'the help address handed to the browser',
    );
    assert.equal(help, HELP_URL);
    // The hints live in the tooltips, which render when first shown: hover them.
    for (const [css, hint] of [['[data-test=help]', '帮助 (F1)'], ['[data-test=close]', '关闭软件 (Ctrl+Q)'],
      ['[data-test=add-file]', '添加文件 (Ctrl+O)']]) {
      const id = (await session.cmd('POST', '/element', { using: 'css selector', value: css }))['element-6066-11e4-a52e-4f735466cecf'];
      await session.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', actions: [
        { type: 'pointerMove', origin: { 'element-6066-11e4-a52e-4f735466cecf': id }, x: 0, y: 0 }] }] });
      await session.waitFor(
        () => js(session, `return [...document.querySelectorAll('.el-popper')].some((el) => el.textContent.trim() === arguments[0])`, [hint]),
        `the tooltip "${hint}"`,
      );
    }

    // Ctrl+O does what "添加文件" does: the file chooser, over the window and titled.
    await chord(session, CONTROL, 'o');
    const chooser = await session.waitFor(
      () => shownWindows(pid).find((w) => w.name === '选择文件'),
      'the file chooser',
    );
    assert.equal(chooser.transientFor, window.id);
  } finally {
    await session.stop().catch(() => {});
  }
});

test('Ctrl+Q closes the way the close button does: with a job running it asks first', async () => {
  const { env } = workFolder();
  const session = await Session.start({ env });
  const pid = programPid(session);
  await waitShown(session, '[data-test=page-home]');
  await js(session, `window.__progress = [];
    window.__SHELL__.listen('message', (payload) => window.__progress.push(payload));
    window.__SHELL__.invoke('api_gateway', { apiname: 'run_ffmpeg', args: 'slow', extadata: JSON.stringify(
      ['-re', '-f', 'lavfi', '-i', 'testsrc=size=64x64:rate=5:duration=600', '-f', 'null', '-']) });
    return 1;`);
  await session.waitFor(() => js(session, 'return window.__progress.some((p) => p.includes("slow:::"))'), 'the job to run');
  await chord(session, CONTROL, 'q');
  await waitShown(session, '.close-question__keep');
  assert.match(await js(session, 'return document.querySelector(".el-message-box__message").textContent'), /有 1 个任务正在进行/);
  assert.ok(existsSync(`/proc/${pid}`), 'the window stays while the question is open');
  await click(session, '.close-question__close').catch(() => {});
  await session.waitFor(() => !existsSync(`/proc/${pid}`), 'the program to end', 20000);
  await session.stop().catch(() => {});
});

test('on a 1920x1080 screen at twice the scale the whole window is on the screen', async () => {
  const { env } = workFolder();
  const server = await startXServer('1920x1080');
  let session;
  try {
    session = await Session.start({ env: { ...env, DISPLAY: server.display, GDK_SCALE: '2' } });
    const pid = programPid(session);
    await waitShown(session, '[data-test=page-home]');
    const window = await session.waitFor(() => mainWindow(pid, server.display), 'the main window');
    assert.ok(window.x >= 0 && window.y >= 0, JSON.stringify(window));
    assert.ok(window.x + window.width <= 1920 && window.y + window.height <= 1080, JSON.stringify(window));
    // The page keeps its own layout, drawn smaller, so nothing falls outside.
    const page = await js(session, `const close = document.querySelector('[data-test=close]').getBoundingClientRect();
      return { width: innerWidth, height: innerHeight, right: close.right, bottom: close.bottom,
        wide: document.documentElement.scrollWidth <= innerWidth };`);
    assert.ok(Math.abs(page.width - 1100) <= 2 && Math.abs(page.height - 700) <= 2, JSON.stringify(page));
    assert.ok(page.right <= page.width && page.bottom <= page.height && page.wide, JSON.stringify(page));
    console.log(`screenshot: ${await grabScreen(server.display, 'window-scale-2')}`);

    // A real click lands where the smaller page is drawn: the menu's
    // "格式转换" opens its page.
    const item = await js(session, `const el = document.querySelector('[data-test=menu-VideoTranscode]');
      const box = el.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2, width: innerWidth };`);
    const ratio = window.width / item.width;
    pointerClick(window.x + item.x * ratio, window.y + item.y * ratio, server.display);
    await waitShown(session, '[data-test=page-transcode]');

    // The folder chooser, too, sits over the window with its own title.
    // The driver's own click misjudges a zoomed page's boxes; the page's click is the same press.
    const button = await js(session, `const el = document.querySelector('[data-test=add-folder]');
      const box = el.getBoundingClientRect(); el.click();
      return { right: box.right, bottom: box.bottom, width: innerWidth, height: innerHeight };`);
    assert.ok(button.right <= button.width && button.bottom <= button.height, JSON.stringify(button));
    const chooser = await session.waitFor(
      () => shownWindows(pid, server.display).find((w) => w.name === '选择文件夹'),
      'the folder chooser',
    );
    assert.equal(chooser.transientFor, window.id);
    // Its buttons too are on the screen.
    const fitted = await session.waitFor(() => {
      const now = shownWindows(pid, server.display).find((w) => w.name === '选择文件夹');
      return now && now.x >= 0 && now.y >= 0 && now.x + now.width <= 1920 && now.y + now.height <= 1080 && now;
    }, 'the folder chooser on the screen', 5000).catch((error) => error);
    assert.ok(!(fitted instanceof Error), `${fitted}: ${JSON.stringify(shownWindows(pid, server.display))}`);
    console.log(`screenshot: ${await grabScreen(server.display, 'folder-chooser-scale-2')}`);
  } finally {
    await session?.stop().catch(() => {});
    await stopChild(server.child);
  }
});

test('the folder chooser starts in the folder last chosen, at first the user\'s videos folder', async () => {
  const { work, env } = workFolder();
  const videos = join(work, '视频');
  mkdirSync(videos);
  makeClip(join(videos, 'v.mp4'), { duration: 1 });
  writeFileSync(join(env.XDG_CONFIG_HOME, 'user-dirs.dirs'), `XDG_VIDEOS_DIR="${videos}"\n`);
  const other = join(work, 'other');
  mkdirSync(other);
  makeClip(join(other, 'o.mp4'), { duration: 1 });
  const session = await Session.start({ env });
  try {
    const pid = programPid(session);
    await goto(session, '/video/transcode', 'page-transcode');
    await click(session, '[data-test=add-folder]');
    const chooser = await session.waitFor(
      () => shownWindows(pid).find((w) => w.name === '选择文件夹'),
      'the folder chooser',
    );
    // The keys go where the pointer is; the folder's list holds no folder to pick.
    pointerClick(chooser.x + chooser.width / 2, chooser.y + chooser.height / 2);
    pressKey('Return');
    await session.waitFor(async () => (await rowPaths(session)).includes(join(videos, 'v.mp4')), 'the videos folder\'s clip');

    // Another folder chosen by its typed path is where the next chooser starts.
    const chooseFolder = async () => {
      await click(session, '[data-test=add-folder]');
      const shown = await session.waitFor(
        () => shownWindows(pid).find((w) => w.name === '选择文件夹'),
        'the folder chooser',
      );
      pointerClick(shown.x + shown.width / 2, shown.y + shown.height / 2);
    };
    await chooseFolder();
    typeText(other); // a path typed in a chooser opens its location field
    pressKey('Return');
    await session.waitFor(async () => (await rowPaths(session)).includes(join(other, 'o.mp4')), 'the typed folder\'s clip');
    await clearRows(session);
    await chooseFolder();
    pressKey('Return');
    await session.waitFor(async () => (await rowPaths(session)).includes(join(other, 'o.mp4')), 'the last folder\'s clip again');
  } finally {
    await session.stop().catch(() => {});
  }
});
