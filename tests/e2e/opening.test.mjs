// Open actions on a desktop where nothing opens: the desktop opener ends at
// once with xdg-open's "no program for this" status and no file manager
// answers on the session bus. Every button that opens a file, a folder or a
// page then tells why, in Chinese, instead of doing nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startBus, stopChild } from './lib/desktop.mjs';
import { Session } from './lib/webdriver.mjs';
import {
  capture, chooseFormatOfRow, clearRows, click, dropFiles, goto, js, makeClip, markToasts, removeFolder, rows, subFolder,
  tempFolder, waitShown, waitToast, writeSettings,
} from './lib/pages.mjs';

const HELP_URL = 'http://127.0.0.1:9/video-tools-help?from=opening';
const NO_PROGRAM = '（系统中没有能打开它的程序）';

let session;
let work;
let bus; // a private session bus on which no file manager answers
let asked; // where the failing opener notes what it was asked to open

const askedFor = () => (existsSync(asked) ? readFileSync(asked, 'utf8') : '');

before(async () => {
  work = tempFolder();
  const config = writeSettings(work, { gpu: false, current_path: './', split_sec: 3600 });
  const bin = join(work, 'bin');
  mkdirSync(bin);
  asked = join(work, 'asked.txt');
  // Status 3: xdg-open's "a required tool could not be found".
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${asked}'\nexit 3\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  bus = await startBus(subFolder(work, 'bus'));
  session = await Session.start({
    env: {
      XDG_CONFIG_HOME: config,
      PATH: `${bin}:${process.env.PATH}`,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
      VIDEOTOOLS_HELP_URL: HELP_URL,
    },
  });
});

after(async () => {
  await session?.stop();
  await stopChild(bus?.child);
  removeFolder(work);
});

// Clicks and waits for the toast; the opener must have been asked for `target`.
async function clickAndTold(css, toast, target) {
  const before = askedFor();
  await markToasts(session);
  await click(session, css);
  const shown = await waitToast(session, toast, 20000);
  assert.equal(askedFor(), `${before}${target}\n`, `the opener was asked for ${target}`);
  return shown;
}

test('the properties panel\'s "播放" and the header\'s help say why nothing opened', async () => {
  const dir = subFolder(work, 'home');
  const clip = makeClip(join(dir, 'clip.mp4'), { duration: 2 });
  await goto(session, '/dashboard/home', 'page-home');
  await dropFiles(session, [clip]);
  await waitShown(session, '[data-test=play]');
  await clickAndTold('[data-test=play]', `无法打开文件：clip.mp4${NO_PROGRAM}`, clip);
  await capture(session, 'opening-play-failed');
  await clickAndTold('[data-test=help]', `无法打开网页：${HELP_URL}（系统中没有能打开它的浏览器）`, HELP_URL);
});

test('a converted row\'s "打开", its result and "打开文件夹" each say why nothing opened', async () => {
  const dir = subFolder(work, 'transcode');
  const clip = makeClip(join(dir, 'clip.mp4'), { duration: 2 });
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, [clip]);
  const [row] = await session.waitFor(async () => {
    const list = await rows(session);
    return list.length === 1 ? list : null;
  }, 'one row');
  await chooseFormatOfRow(session, row.id, 'mkv');
  await click(session, '[data-test=start]');
  await session.waitFor(async () => (await rows(session))[0].done === '完成', 'the row to finish', 30000);

  await clickAndTold('[data-test=row-open]', `无法打开文件：clip.mp4${NO_PROGRAM}`, clip);
  await clickAndTold('[data-test=result-name]', `无法打开文件：clip.mkv${NO_PROGRAM}`, join(dir, 'clip.mkv'));
  // No file manager on the bus: the folder goes to the opener, which fails too.
  await clickAndTold('[data-test=show-in-folder]', `无法打开文件夹：${dir}`, dir);
});

test('"打开目录" after a merge says why the folder did not open', async () => {
  const dir = subFolder(work, 'merge');
  const first = makeClip(join(dir, 'a.mp4'), { duration: 2 });
  const second = makeClip(join(dir, 'b.mp4'), { duration: 2 });
  await goto(session, '/video/merges', 'page-merge');
  await clearRows(session);
  await dropFiles(session, [first, second]);
  await session.waitFor(async () => (await rows(session)).length === 2, 'two rows');
  // The start waits for the check of what the merge will meet.
  await session.waitFor(
    () => js(session, 'const b = document.querySelector("[data-test=start]"); return !!b && !b.disabled'),
    'the merge to be ready',
  );
  await markToasts(session);
  await click(session, '[data-test=start]');
  await waitToast(session, '合并成功', 60000);
  await clickAndTold('[data-test=open-dir]', `无法打开文件夹：merge${NO_PROGRAM}`, dir);
  await capture(session, 'opening-merge-folder-failed');
});
