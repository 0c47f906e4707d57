// Results a user can find and failures a user can read, in the real window:
// a converted row names its result, "打开文件夹" reaches the file manager on
// a private session bus (or the desktop opener when none answers), a split
// keeps its row with its pieces, and a job that cannot write says why in
// Chinese with the tool's own line behind "详情".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { startBus, startBusService, stopChild } from './lib/desktop.mjs';
import { Session } from './lib/webdriver.mjs';
import {
  capture, chooseFormatOfRow, clearRows, click, dropFiles, goto, js, makeClip, removeFolder, rows, subFolder,
  tempFolder, type, waitShown, waitToast,
} from './lib/pages.mjs';

let session;
let work;
let bus; // the private session bus: {child, address}
let fileManager; // the fake file manager's process
let shownRecord; // where the fake file manager notes the items it shows
let openedRecord; // where the fake opener notes what it opens
let readOnly = null; // a read-only mount made for the failure test

const readRecord = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : '');

before(async () => {
  work = tempFolder();
  const configFolder = join(work, 'config');
  mkdirSync(join(configFolder, 'CyingVideoTools'), { recursive: true });
  writeFileSync(join(configFolder, 'CyingVideoTools', 'config.json'),
    JSON.stringify({ gpu: false, current_path: work, split_sec: 3600 }));
  const bin = join(work, 'bin');
  mkdirSync(bin);
  openedRecord = join(work, 'opened.txt');
  shownRecord = join(work, 'shown.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedRecord}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  bus = await startBus(subFolder(work, 'bus'));
  fileManager = (await startBusService('fake_file_manager', bus, shownRecord)).child;
  session = await Session.start({
    env: {
      XDG_CONFIG_HOME: configFolder,
      XDG_DATA_HOME: join(work, 'data'),
      PATH: `${bin}:${process.env.PATH}`,
      DBUS_SESSION_BUS_ADDRESS: bus.address,
    },
  });
});

after(async () => {
  await session?.stop();
  await stopChild(fileManager);
  await stopChild(bus?.child);
  if (readOnly) spawnSync('umount', ['-l', readOnly]);
  removeFolder(work);
});

async function waitRows(count) {
  return session.waitFor(async () => {
    const list = await rows(session);
    return list.length === count ? list : null;
  }, `${count} rows`);
}

test('a converted row names its result and "打开文件夹" has the file manager show it', async () => {
  // A blank and CJK in the folder: the file manager gets them escaped.
  const dir = subFolder(work, '转换 结果');
  const clip = makeClip(join(dir, 'clip.mp4'), { duration: 2 });
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, [clip]);
  const [row] = await waitRows(1);
  await chooseFormatOfRow(session, row.id, 'mkv');
  await click(session, '[data-test=start]');
  await session.waitFor(async () => (await rows(session))[0].done === '完成', 'the row to finish', 30000);
  const name = await js(session, 'return document.querySelector("[data-test=result-name]")?.textContent.trim()');
  assert.equal(name, 'clip.mkv');
  await capture(session, 'results-transcode-done');

  await click(session, '[data-test=show-in-folder]');
  const expected = `${pathToFileURL(join(dir, 'clip.mkv')).href}\n`;
  await session.waitFor(() => readRecord(shownRecord) === expected, 'the file manager to show clip.mkv');
  assert.equal(readRecord(openedRecord), '', 'the opener is not needed');
});

test('a finished split keeps its row, listing its pieces with their lengths', async () => {
  const dir = subFolder(work, 'split');
  const clip = makeClip(join(dir, 'four.mp4'), { duration: 4 });
  await goto(session, '/video/split', 'page-split');
  await clearRows(session);
  await type(session, '[data-test=split-sec]', '2\uE007');
  await dropFiles(session, [clip]);
  await waitRows(1);
  await click(session, '[data-test=start]');
  await waitToast(session, '分割已经全部完成', 30000);
  const listed = await js(session, `return Array.from(document.querySelectorAll('[data-test=result-piece]'))
    .map((li) => [li.querySelector('a').textContent.trim(), li.querySelector('span').textContent.trim()])`);
  assert.deepEqual(listed, [['four_分割_000.mp4', '00:00:02'], ['four_分割_001.mp4', '00:00:02']]);
  assert.equal(await js(session, 'return document.querySelector("[data-test=result-count]").textContent.trim()'), '共 2 段');
  assert.equal((await rows(session))[0].done, '完成');
  await capture(session, 'results-split-done');

  const before = readRecord(shownRecord);
  await click(session, '[data-test=show-in-folder]');
  const expected = `${pathToFileURL(join(dir, 'four_分割_000.mp4')).href}\n`;
  await session.waitFor(() => readRecord(shownRecord) === before + expected, 'the file manager to show the first piece');

  // Without a file manager on the bus, the folder goes to the desktop opener.
  await stopChild(fileManager);
  await click(session, '[data-test=show-in-folder]');
  await session.waitFor(() => readRecord(openedRecord) === `${dir}\n`, 'the opener to open the folder');
});

test('a job that cannot write its result says why in Chinese, with the tool\'s line behind "详情"', async () => {
  const dir = subFolder(work, 'locked');
  const root = process.getuid() === 0;
  // Root writes through any permission: its folder is a read-only disk.
  if (root) {
    const mounted = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=8m', 'tmpfs', dir]);
    assert.equal(mounted.status, 0, String(mounted.stderr));
    readOnly = dir;
  }
  const clip = makeClip(join(dir, 'clip.mp4'), { duration: 2 });
  if (root) assert.equal(spawnSync('mount', ['-o', 'remount,ro', dir]).status, 0);
  else chmodSync(dir, 0o555);

  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, [clip]);
  const [row] = await waitRows(1);
  await chooseFormatOfRow(session, row.id, 'mkv');
  await click(session, '[data-test=start]');
  const reason = `没有权限写入：${dir}${root ? '（磁盘只读）' : ''}`;
  const failed = await session.waitFor(async () => {
    const [now] = await rows(session);
    return now.error ? now : null;
  }, 'the row to fail', 30000);
  assert.equal(failed.error, `出错：${reason}`);
  await waitToast(session, '0 个完成，1 个失败');

  await click(session, '[data-test=row-detail-toggle]');
  const detail = await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=row-detail]")?.textContent.trim() ?? null'),
    'the tool\'s line',
  );
  assert.equal(detail, `${join(dir, 'clip.mkv')}: ${root ? 'Read-only file system' : 'Permission denied'}`);
  const text = (await rows(session))[0].text;
  assert.ok(!text.includes('.vt-'), text);
  assert.ok(!text.includes('/ffmpeg/ffmpeg'), text);
  await capture(session, 'results-transcode-failed');
  if (root) {
    spawnSync('umount', ['-l', dir]);
    readOnly = null;
  } else {
    chmodSync(dir, 0o755);
  }
});

test('the settings page says that only the merge page saves into the default folder', async () => {
  await goto(session, '/setting/home', null);
  const hint = await waitShown(session, '[data-test=default-folder-hint]');
  assert.ok(hint);
  assert.equal(
    await js(session, 'return document.querySelector("[data-test=default-folder-hint]").textContent.trim()'),
    '只有“视频合并”把结果保存到这个目录；格式转换、视频分隔和视频处理的结果保存在源文件旁边。',
  );
  await capture(session, 'results-settings');
});
