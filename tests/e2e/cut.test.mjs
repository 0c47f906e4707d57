// The cut form in the real window: a clip with a key frame every two
// seconds is cut to the picture after stepping by pictures and jumping by
// key frames; the fields and the stills follow, the fast mode names the key
// frame it really starts at, and a finished cut shows its proof. The split
// page cuts a 20-second MKV at 15 seconds into 15 and 5 seconds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import {
  box, capture, clearRows, click, dropFiles, goto, js, removeFolder, rows, tempFolder, type, waitShown, waitToast,
  writeSettings,
} from './lib/pages.mjs';

let session;
let work;
let clip; // 320 by 240, 25 pictures a second, 10 seconds, a key frame every 2 seconds

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'buffer', maxBuffer: 64 << 20 });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr}`);
  return result;
}

before(async () => {
  work = tempFolder();
  const config = writeSettings(work, { gpu: false, current_path: work, split_sec: 3600 });
  clip = join(work, 'clip.mp4');
  run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=320x240:rate=25:duration=10',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=10',
    '-c:v', 'libx264', '-preset', 'veryfast', '-g', '50', '-keyint_min', '50', '-sc_threshold', '0',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip,
  ]);
  session = await Session.start({ env: { XDG_CONFIG_HOME: config } });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

// Pictures in a file, counted by decoding it.
function pictures(path) {
  const out = run('ffmpeg', ['-hide_banner', '-nostdin', '-i', path, '-map', '0:v:0', '-f', 'null', '-progress', 'pipe:1', '-'])
    .stdout.toString();
  return Number([...out.matchAll(/frame=(\d+)/g)].at(-1)[1]);
}

const value = (hook) => js(session, 'return document.querySelector(arguments[0])?.value ?? null', [`input[data-test=${hook}]`]);
const text = (hook) => js(session, 'return document.querySelector(arguments[0])?.textContent.trim() ?? ""', [`[data-test=${hook}]`]);
const still = (hook) => js(session, `const f = document.querySelector(arguments[0]);
  return f ? { time: Number(f.dataset.time), src: f.querySelector('img')?.getAttribute('src') ?? '' } : null;`,
[`[data-test=${hook}]`]);

async function waitValue(hook, expected) {
  await session.waitFor(() => value(hook).then((v) => v === expected), `${hook} to read ${expected}`);
}

// Waits until the still shows the picture at `time` (its image loaded for it).
async function waitStill(hook, time, previousSrc) {
  return session.waitFor(async () => {
    const s = await still(hook);
    return s && Math.abs(s.time - time) < 1e-6 && s.src && s.src !== previousSrc ? s : null;
  }, `the ${hook} still at ${time}`);
}

async function openCutForm() {
  await goto(session, '/video/modify', 'page-change');
  await dropFiles(session, [clip]);
  await session.waitFor(() => text('video-facts').then((t) => t.includes('时长：00:00:10')), 'the clip');
  await click(session, '[data-test=op-select]');
  await click(session, '.el-select-dropdown [data-test=op-cut]');
  await waitShown(session, '[data-test=cut-form]');
  await session.waitFor(
    () => js(session, `return Array.from(document.querySelectorAll('.el-select-dropdown [data-test^=op-]'))
      .every((el) => el.getClientRects().length === 0)`),
    'the operation list to close',
  );
}

test('picture steps and key-frame jumps move the fields and the stills; the exact cut ends with its proof', async () => {
  await openCutForm();
  await waitValue('cut-start', '00:00:00.000');
  await waitValue('cut-end', '00:00:10.000');
  const first = await waitStill('cut-start-still', 0, '');

  await click(session, '[data-test=cut-start-next-key]');
  await waitValue('cut-start', '00:00:02.000');
  await click(session, '[data-test=cut-start-next-key]');
  await waitValue('cut-start', '00:00:04.000');
  const atKey = await waitStill('cut-start-still', 4, first.src);
  await click(session, '[data-test=cut-start-next-frame]');
  await waitValue('cut-start', '00:00:04.040');
  await click(session, '[data-test=cut-start-prev-frame]');
  await click(session, '[data-test=cut-start-prev-frame]');
  await waitValue('cut-start', '00:00:03.960');
  const start = await waitStill('cut-start-still', 3.96, atKey.src);
  assert.notEqual(start.src, atKey.src, 'a picture before the key frame looks different');

  const lastBefore = await still('cut-end-still');
  await click(session, '[data-test=cut-end-prev-key]');
  await waitValue('cut-end', '00:00:08.000');
  await click(session, '[data-test=cut-end-prev-frame]');
  await waitValue('cut-end', '00:00:07.960');
  // The end still shows the last picture kept, one before the end.
  await waitStill('cut-end-still', 7.92, lastBefore.src);
  assert.match(await text('cut-mode-exact'), /精确到帧/);
  assert.equal(await js(session, 'return document.querySelector("[data-test=cut-mode-exact]").classList.contains("is-active")'), true);
  await session.waitFor(() => text('cut-plan').then((t) => t.includes('结果长 4.000 秒：重新编码首尾')), 'the plan');
  const gap = await js(session, `return document.querySelector('[data-test=start]').getBoundingClientRect().top
    - document.querySelector('[data-test=cut-form]').getBoundingClientRect().bottom`);
  assert.ok(gap >= 8, `the plan line keeps a gap to the start button (${gap} px)`);
  await capture(session, 'cut-form-exact');

  await click(session, '[data-test=start]');
  const path = await session.waitFor(() => value('result-path').then((v) => v || null), 'the result', 60000);
  assert.equal(path, join(work, 'clip_截取_3.96-7.96.mp4'));
  await session.waitFor(() => text('cut-proof').then((t) => t.startsWith('校验通过')), 'the proof');
  assert.match(await text('cut-proof'), /起点 00:00:03\.960.*长度 4\.000 秒，声音 4\.0\d\d 秒/);
  assert.equal(pictures(path), 100);
  await capture(session, 'cut-exact-proof');
});

test('the fast mode names the key frame where the copy really starts and shows it', async () => {
  await click(session, '[data-test=cut-mode-fast]');
  await session.waitFor(
    () => text('cut-plan').then((t) => t.startsWith('实际从关键帧 00:00:02.000 开始复制')),
    'the fast plan',
  );
  const key = await waitStill('cut-fast-still', 2, '');
  assert.notEqual(key.src, (await still('cut-start-still')).src, 'the key frame is not the asked picture');
  await capture(session, 'cut-form-fast');
  await click(session, '[data-test=start]');
  await session.waitFor(() => text('cut-proof').then((t) => t.includes('起点 00:00:02.000')), 'the fast proof', 60000);
  // Named by where it really starts: the key frame at 2 seconds, not the asked 3.96.
  const path = await value('result-path');
  assert.equal(path, join(work, 'clip_截取_2.000-7.96.mp4'));
  // 150 pictures: from the key frame at 2 to the asked end 7.96.
  assert.equal(pictures(path), 150);
});

test('an exact split of a 20-second MKV at 15 seconds lists pieces of 15 and 5 seconds', async () => {
  const film = join(work, 'film.mkv');
  run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=25:duration=20',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=20',
    '-c:v', 'libx264', '-preset', 'veryfast', '-g', '50', '-keyint_min', '50', '-sc_threshold', '0',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', film,
  ]);
  await goto(session, '/video/split', 'page-split');
  await clearRows(session);
  assert.match(await text('split-mode-hint'), /精确到帧：每段正好为分割间隔/);
  await type(session, '[data-test=split-sec]', '15\uE007');
  await dropFiles(session, [film]);
  await session.waitFor(async () => (await rows(session)).length === 1, 'the row');
  const bar = await box(session, '[data-test=batch-bar]');
  assert.deepEqual([bar.width, bar.height], [920, 115]);
  await click(session, '[data-test=start]');
  await waitToast(session, '分割已经全部完成', 60000);
  const listed = await js(session, `return Array.from(document.querySelectorAll('[data-test=result-piece]'))
    .map((li) => [li.querySelector('a').textContent.trim(), li.querySelector('span').textContent.trim()])`);
  assert.deepEqual(listed, [['film_分割_000.mkv', '00:00:15'], ['film_分割_001.mkv', '00:00:05']]);
  assert.equal(pictures(join(work, 'film_分割_000.mkv')), 375);
  assert.equal(pictures(join(work, 'film_分割_001.mkv')), 125);
  await capture(session, 'cut-split-exact');

  await click(session, '[data-test=split-mode-fast]');
  assert.match(await text('split-mode-hint'), /快速模式：每段从关键帧开始/);
});
