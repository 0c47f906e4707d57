// The batch queue in the real window with real ffmpeg runs: rows that move,
// time left, cancelling a row and stopping the queue, a queue that follows
// its runs while another page is shown, and a queue that survives a restart.
import { test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import {
  capture, clearRows, click, dropFiles, goto, js, keptWindowEnv, makeClip, makeLongClip, removeFolder, rows, subFolder, tempFolder,
  waitShown,
} from './lib/pages.mjs';

let session;
let work;
let env;

// Long enough that converting its sound to MP3 takes several progress blocks.
const LONG = 240;

before(async () => {
  work = tempFolder();
  env = keptWindowEnv(work, { gpu: false, current_path: work, split_sec: 3600 });
  session = await Session.start({ env });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const folder = (name) => subFolder(work, name);

// A test that failed half-way must not leave its queue running for the next.
afterEach(async () => {
  const shown = await js(session, 'return !!document.querySelector("[data-test=stop]")').catch(() => false);
  if (!shown) return;
  await click(session, '[data-test=stop]');
  await waitIdle(180000);
});

// The rows with their state and progress as the page shows them.
function queueRows() {
  return js(session, `return Array.from(document.querySelectorAll('[data-test=row]')).map((el) => ({
    filepath: el.dataset.filepath,
    state: el.dataset.state,
    process: Number(el.dataset.process),
    label: el.querySelector('[data-test=row-state]')?.textContent.trim() ?? null,
    eta: el.querySelector('[data-test=row-eta]')?.textContent.trim() ?? null,
    done: el.querySelector('[data-test=row-done]')?.textContent.trim() ?? null,
  }));`);
}

function waitRow(filepath, check, what, timeoutMs = 60000) {
  return session.waitFor(async () => {
    const row = (await queueRows()).find((r) => r.filepath === filepath);
    return row && check(row) ? row : null;
  }, what, timeoutMs);
}

// Lists the files on the transcode page, each converted to MP3, and starts.
async function startMp3Queue(paths) {
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, paths);
  await session.waitFor(async () => (await rows(session)).length === paths.length, `${paths.length} rows`);
  await click(session, '[data-test=format-select]');
  await click(session, '.el-select-dropdown [data-test=batch-format-mp3]');
  await session.waitFor(
    () => js(session, `return Array.from(document.querySelectorAll('[data-test=row-format]')).every((el) => el.textContent.includes('MP3格式'))`),
    'every row to convert to MP3',
  );
  await click(session, '[data-test=start]');
}

// Waits until nothing runs any more (the start button is free again).
function waitIdle(timeoutMs = 120000) {
  return session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=start]").textContent.trim() === "开始转换"'),
    'the queue to end',
    timeoutMs,
  );
}

test('a running row moves between 0 and 100 and shows its time left; the bar shows the queue\'s range', async () => {
  const dir = folder('moving');
  const long = makeLongClip(join(dir, 'long.mkv'), LONG);
  const next = makeLongClip(join(dir, 'next.mkv'), LONG);
  await startMp3Queue([long, next]);
  // Above the 1 % that stands for "total not known yet".
  const moving = await waitRow(long, (r) => r.state === 'running' && r.process > 1 && r.process < 100,
    'the first row strictly between 0 and 100 %');
  const later = await waitRow(long, (r) => r.state !== 'running' || r.process > moving.process, 'the first row to move on');
  assert.ok(later.state === 'done' || later.process > moving.process, JSON.stringify(later));
  const withEta = await waitRow(long, (r) => r.state !== 'running' || r.eta, 'the time left of the running row');
  if (withEta.state === 'running') assert.match(withEta.eta, /^剩余 约 \d+:\d{2}$/);
  // Once the first row is done, its throughput gives the whole queue a range.
  const range = await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=queue-eta]")?.textContent.trim() || null'),
    'the queue\'s time left on the bar', 120000,
  );
  assert.match(range, /^约 (\d+(–\d+)? 分钟|1 分钟内)$/);
  await capture(session, 'queue-moving');
  // The range may show while the first row still runs (its own throughput counts).
  const end = await waitRow(long, (r) => r.state === 'done', 'the first row to finish', 120000);
  assert.equal(end.done, '完成');
});

test('a file named with braces converts, and its row says it is done', async () => {
  const dir = folder('braces');
  const clip = makeClip(join(dir, 'clip{1}.mp4'), { duration: 2 });
  await startMp3Queue([clip]);
  const done = await waitRow(clip, (r) => r.state !== 'running' && r.state !== 'waiting', 'the row to end');
  await capture(session, 'queue-braces');
  const [row] = (await rows(session)).filter((r) => r.filepath === clip);
  assert.deepEqual([done.state, done.done, row.error], ['done', '完成', null]);
  assert.equal(row.output, join(dir, 'clip{1}.mp3'));
  assert.ok(existsSync(join(dir, 'clip{1}.mp3')), `files: ${readdirSync(dir)}`);
  await waitIdle();
});

test('cancelling the running row shows "已取消", leaves no output and the queue goes on', async () => {
  const dir = folder('cancel');
  const long = makeLongClip(join(dir, 'long.mkv'), LONG);
  const short = makeClip(join(dir, 'short.mp4'), { duration: 2 });
  await startMp3Queue([long, short]);
  await waitRow(long, (r) => r.state === 'running', 'the first row to run');
  await click(session, '[data-test=row-cancel]');
  const cancelled = await waitRow(long, (r) => r.state === 'cancelled', 'the first row to be cancelled');
  assert.equal(cancelled.label, '已取消');
  await waitRow(short, (r) => r.done === '完成', 'the second row to finish');
  await waitIdle();
  await capture(session, 'queue-cancelled');
  assert.ok(!existsSync(join(dir, 'long.mp3')), `files: ${readdirSync(dir)}`);
  assert.ok(existsSync(join(dir, 'short.mp3')));
});

test('"停止" cancels the running row and empties the rest of the queue', async () => {
  const dir = folder('stop');
  const paths = [makeLongClip(join(dir, 'one.mkv'), LONG), makeClip(join(dir, 'two.mp4'), { duration: 2 })];
  await startMp3Queue(paths);
  await waitRow(paths[0], (r) => r.state === 'running', 'the first row to run');
  await click(session, '[data-test=stop]');
  await waitIdle(30000);
  const end = await queueRows();
  assert.deepEqual(end.map((r) => [r.state, r.label]), [['cancelled', '已取消'], ['idle', null]]);
  assert.deepEqual(readdirSync(dir).sort(), ['one.mkv', 'two.mp4']);
});

test('a row keeps moving while another page is shown', async () => {
  const dir = folder('away');
  const long = makeLongClip(join(dir, 'long.mkv'), LONG);
  await startMp3Queue([long]);
  const before = await waitRow(long, (r) => r.state === 'running' && r.process > 0, 'the row to move');
  await goto(session, '/video/merges', 'page-merge');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  await click(session, '[data-test=menu-VideoTranscode]');
  await waitShown(session, '[data-test=page-transcode]');
  const back = (await queueRows()).find((r) => r.filepath === long);
  assert.ok(back.state === 'done' || back.process > before.process, `before ${JSON.stringify(before)}, back ${JSON.stringify(back)}`);
  if (back.state === 'running') await waitRow(long, (r) => r.state !== 'running' || r.process > back.process, 'the row to go on moving');
  await capture(session, 'queue-back');
  await waitIdle();
  assert.equal((await queueRows())[0].done, '完成');
});

test('after a restart the row that was running comes back as "未完成" and runs with the next start', async () => {
  const dir = folder('restart');
  const long = makeLongClip(join(dir, 'long.mkv'), LONG);
  await startMp3Queue([long]);
  await waitRow(long, (r) => r.state === 'running', 'the row to run');
  await session.stop();
  session = await Session.start({ env });
  // The router's first page comes before any move a user can make.
  await waitShown(session, '[data-test=page-home]');
  await goto(session, '/video/transcode', 'page-transcode');
  const back = await waitRow(long, () => true, 'the row kept from the first run', 20000);
  assert.deepEqual([back.state, back.label], ['unfinished', '未完成']);
  await capture(session, 'queue-restarted');
  await click(session, '[data-test=start]');
  await waitRow(long, (r) => r.state === 'running', 'the row to run again', 20000);
  await click(session, '[data-test=stop]');
  await waitIdle(30000);
});
