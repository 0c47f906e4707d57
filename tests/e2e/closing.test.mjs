// Closing the window: at once when nothing runs; with a job running, the
// header's close button and the window manager's close both ask in the page's
// own message box, above the progress dialog of a job that has one.
// "继续处理" keeps everything; "关闭" cancels the job, and by the time the
// program has ended its work file is gone too.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import {
  capture, click, dropFiles, findSettled, goto, js, makeClip, makeLongClip, removeFolder, rows, tempFolder, type, waitShown,
  writeSettings,
} from './lib/pages.mjs';
import { programPid } from './lib/process.mjs';

const binary = realpathSync(process.env.VIDEOTOOLS_BINARY);
const windowManager = join(dirname(binary), 'tests', 'fake_window_manager');
const folders = [];
after(() => folders.forEach(removeFolder));

async function start() {
  const work = tempFolder();
  folders.push(work);
  const config = writeSettings(work, { gpu: false, current_path: work, split_sec: 3600 });
  const session = await Session.start({ env: { XDG_CONFIG_HOME: config } });
  return { work, session, pid: programPid(session) };
}

// A real click on an element that may close the window: the driver's answer
// may then never come.
async function clickClosing(session, css) {
  const id = await session.waitFor(() => findSettled(session, css), css);
  await session.cmd('POST', `/element/${id}/click`, {}).catch(() => {});
}

// Waits until the program's process has ended.
async function ended(session, pid, what) {
  await session.waitFor(() => !existsSync(`/proc/${pid}`), what, 20000);
  await session.stop().catch(() => {}); // the session went with the window
}

// The text of the message box shown now, once it has faded in; null without one.
const question = (session) => js(session, `
  const box = [...document.querySelectorAll('.el-message-box')].find((el) => {
    const overlay = el.closest('.el-overlay');
    return overlay && getComputedStyle(overlay).display !== 'none' && getComputedStyle(overlay).visibility !== 'hidden';
  });
  if (!box) return null;
  const overlay = box.closest('.el-overlay');
  if (overlay.getAnimations({ subtree: true }).length > 0 || getComputedStyle(overlay).opacity !== '1') return 'fading';
  return box.querySelector('.el-message-box__message').textContent.trim();`);
const settledQuestion = (session, what) =>
  session.waitFor(async () => {
    const text = await question(session);
    return text === 'fading' ? null : text;
  }, what);

test('with nothing running the close button closes the window at once', async () => {
  const { session, pid } = await start();
  await waitShown(session, '[data-test=page-home]');
  await clickClosing(session, '[data-test=close]');
  await ended(session, pid, 'the program to end');
});

test('with a conversion running both closes ask; "继续处理" keeps it, "关闭" cancels it and leaves no work file', async () => {
  const { work, session, pid } = await start();
  const clip = makeLongClip(join(work, 'long.mkv'), 1200);
  await goto(session, '/video/transcode', 'page-transcode');
  await dropFiles(session, [clip]);
  await session.waitFor(async () => (await rows(session)).length === 1, 'the row');
  await click(session, '[data-test=format-select]');
  await click(session, '.el-select-dropdown [data-test=batch-format-mp3]');
  await click(session, '[data-test=start]');
  const workFiles = () => readdirSync(work).filter((name) => name.startsWith('.vt-'));
  await session.waitFor(() => workFiles().length === 1, 'the conversion to write its work file');

  await click(session, '[data-test=close]');
  assert.equal(await settledQuestion(session, 'the question'), '有 1 个任务正在进行，关闭后将取消');
  await capture(session, 'close-question');
  await click(session, '.close-question__keep');
  await session.waitFor(async () => (await question(session)) === null, 'the question to go');
  const before = await js(session, 'return Number(document.querySelector("[data-test=row]").dataset.process)');
  await session.waitFor(
    () => js(session, 'return Number(document.querySelector("[data-test=row]").dataset.process)').then((p) => p > before),
    'the conversion to go on',
  );
  assert.ok(existsSync(`/proc/${pid}`));

  // The window manager's close comes the same way.
  const sent = spawnSync(windowManager, ['close', String(pid)], { encoding: 'utf8' });
  assert.equal(sent.status, 0, sent.stderr);
  assert.equal(await settledQuestion(session, 'the question again'), '有 1 个任务正在进行，关闭后将取消');
  await capture(session, 'close-question-window-manager');
  assert.equal(workFiles().length, 1, 'nothing is cancelled while the user decides');
  await clickClosing(session, '.close-question__close');
  await ended(session, pid, 'the program to end');
  assert.deepEqual(readdirSync(work).filter((name) => name !== 'config'), ['long.mkv'], 'no work file and no result left');
});

test('over a change job\'s progress dialog the window manager\'s close asks on top; "关闭" ends the job and its work file', async () => {
  const { work, session, pid } = await start();
  const clip = makeClip(join(work, 'film.mp4'), { size: '1920x1080', rate: 25, duration: 60 });
  await goto(session, '/video/modify', 'page-change');
  await dropFiles(session, [clip]);
  await click(session, '[data-test=op-select]');
  await click(session, '.el-select-dropdown [data-test=op-change-size]');
  await session.waitFor(
    () => js(session, 'return document.querySelector("input[data-test=size-old-width]")?.value === "1920"'),
    'the probed width',
  );
  await type(session, 'input[data-test=size-width]', '1280');
  await click(session, '[data-test=start]');
  // The dialog shows the job's time left once its rate is measured.
  const eta = await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=process-eta]")?.textContent.trim() || null'),
    'the time left in the progress dialog',
    60000,
  );
  assert.match(eta, /^剩余 约 \d+:\d{2}$/);
  await capture(session, 'close-change-eta');
  const workFiles = () => readdirSync(work).filter((name) => name.startsWith('.vt-'));
  assert.equal(workFiles().length, 1);

  const sent = spawnSync(windowManager, ['close', String(pid)], { encoding: 'utf8' });
  assert.equal(sent.status, 0, sent.stderr);
  assert.equal(await settledQuestion(session, 'the question'), '有 1 个任务正在进行，关闭后将取消');
  const onTop = await js(session, `const box = document.querySelector('.el-message-box');
    const r = box.getBoundingClientRect();
    return box.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));`);
  assert.equal(onTop, true, 'the question lies above the progress dialog');
  await capture(session, 'close-question-over-dialog');
  await clickClosing(session, '.close-question__close');
  await ended(session, pid, 'the program to end');
  assert.deepEqual(readdirSync(work).filter((name) => name !== 'config'), ['film.mp4'], 'no work file and no result left');
});
