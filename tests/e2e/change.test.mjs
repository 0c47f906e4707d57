// The video change page in the real window: a clip made by the test is
// resized and stamped with a text watermark (the cut form has cut.test.mjs);
// every result is probed on disk, and a failed run closes the dialog with an
// error toast.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, renameSync, unlinkSync } from 'node:fs';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import {
  box, capture, click, dropFiles, find, findSettled, goto, js, makeClip, removeFolder, tempFolder, type, waitShown,
  waitToast, writeSettings,
} from './lib/pages.mjs';

let session;
let work;
let clip; // 320 by 240, 6 seconds, a key frame every second

before(async () => {
  work = tempFolder();
  const config = writeSettings(work, { gpu: false, current_path: work, split_sec: 3600 });
  clip = makeClip(join(work, 'clip.mp4'), { size: '320x240', rate: 10, duration: 6 });
  session = await Session.start({ env: { XDG_CONFIG_HOME: config } });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'buffer', maxBuffer: 64 << 20 });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

// {width, height, duration} of a video file.
function probeVideo(path) {
  const json = JSON.parse(run('ffprobe', [
    '-v', 'error', '-print_format', 'json', '-show_format', '-show_streams', '-select_streams', 'v', path,
  ]));
  return { width: json.streams[0].width, height: json.streams[0].height, duration: Number(json.format.duration) };
}

// Mean difference of the RGB bytes of a piece of the frame at one second in two files.
function pictureDifference(a, b, [x, y, w, h]) {
  const grab = (path) => run('ffmpeg', [
    '-v', 'error', '-ss', '1', '-i', path, '-vf', `crop=${w}:${h}:${x}:${y}`,
    '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-',
  ]);
  const [pa, pb] = [grab(a), grab(b)];
  let sum = 0;
  for (let i = 0; i < pa.length; i++) sum += Math.abs(pa[i] - pb[i]);
  return sum / pa.length;
}

const inputValue = (hook) => js(session, 'return document.querySelector(arguments[0])?.value ?? null', [`input[data-test=${hook}]`]);

async function chooseOperation(id, name) {
  await click(session, '[data-test=op-select]');
  await click(session, `.el-select-dropdown [data-test=op-${id}]`);
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=change-heading]").textContent.trim()')
      .then((t) => t === `视频处理 -${name}`),
    `the heading of ${name}`,
  );
  await waitShown(session, `[data-test=form-${id}]`);
  // The list has closed, so screenshots show the form.
  await session.waitFor(
    () => js(session, `return Array.from(document.querySelectorAll('.el-select-dropdown [data-test^=op-]'))
      .every((el) => el.getClientRects().length === 0)`),
    'the operation list to close',
  );
}

// Watches the progress dialog from inside the page, so a short run's dialog is
// not missed between two polls: records whether it was shown and its values.
function watchDialog() {
  return js(session, `
    window.__dialogSeen = { open: false, percents: [] };
    const tick = () => {
      const el = document.querySelector('[data-test=process-dialog]');
      if (el && el.getClientRects().length > 0) {
        window.__dialogSeen.open = true;
        window.__dialogSeen.percents.push(Number(el.dataset.percent));
      }
      if (window.__dialogSeen) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return 1;`);
}

const dialogShown = () => js(session, `const el = document.querySelector('[data-test=process-dialog]');
  return !!el && el.getClientRects().length > 0;`);

// Starts the shown form's run and waits for the result row; returns the path shown.
async function startAndWaitResult() {
  await watchDialog();
  await click(session, '[data-test=start]');
  const path = await session.waitFor(async () => {
    const value = await inputValue('result-path');
    return value ? value : null;
  }, 'the result path', 60000);
  await session.waitFor(async () => !(await dialogShown()), 'the dialog to close');
  const seen = await js(session, 'const s = window.__dialogSeen; window.__dialogSeen = null; return s;');
  assert.equal(seen.open, true, 'the progress dialog was shown during the run');
  return path;
}

test('the empty page asks for a video; a dropped clip shows its facts and the operation list', async () => {
  await goto(session, '/video/modify', 'page-change');
  await waitShown(session, '[data-test=change-empty]');
  const empty = await box(session, '[data-test=change-empty]');
  assert.match(empty.text, /请选择一个视频，或者拖入一个视频/);
  const tile = await box(session, '[data-test=video-tile]');
  assert.deepEqual([tile.width, tile.height], [240, 430]);
  assert.match(tile.text, /选择视频/);
  const card = await box(session, '[data-test=page-change]');
  assert.equal(card.height, 620);
  await capture(session, 'change-empty');

  // Two clips dropped: only the first becomes the video.
  const other = makeClip(join(work, 'other.mp4'), { size: '64x64', duration: 2 });
  await dropFiles(session, [clip, other]);
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=video-facts]")?.textContent ?? ""')
      .then((t) => t.includes('时长：00:00:06')),
    'the facts of the first clip',
  );
  assert.match((await box(session, '[data-test=video-tile]')).text, /更换视频/);
  await click(session, '[data-test=op-select]');
  await waitShown(session, '.el-select-dropdown [data-test=op-cut]');
  const names = await js(session, `return Array.from(document.querySelectorAll('.el-select-dropdown [data-test^=op-]'))
    .map((el) => el.textContent.trim())`);
  assert.deepEqual(names, ['修改尺寸', '修改视频音量', '旋转', '视频翻转', '修改码率（压缩文件大小）', '生成GIF', '截取', '添加水印']);
  await capture(session, 'change-operations');
  await click(session, '.el-select-dropdown [data-test=op-change-size]');
});

test('each operation shows its form and start button', async () => {
  const forms = [
    ['volume', '修改视频音量', '开始转换', true],
    ['rotate', '旋转', '开始旋转', true],
    ['flip', '视频翻转', '开始镜像', true],
    ['frame-rate', '修改码率（压缩文件大小）', '开始转换', true],
    ['gif', '生成GIF', '开始生成', false],
    ['cut', '截取', '开始截取', false],
    ['watermark', '添加水印', '开始添加', true],
  ];
  for (const [id, name, label, disabled] of forms) {
    await chooseOperation(id, name);
    const start = await js(session, `const b = document.querySelector('[data-test=start]');
      return { text: b.textContent.trim(), disabled: b.disabled };`);
    assert.deepEqual(start, { text: label, disabled }, id);
    // The labels are 100 pixels wide and nothing runs past the card.
    const overflow = await js(session, `const c = document.querySelector('[data-test=page-change] .el-card__body');
      return c.scrollWidth - c.clientWidth;`);
    assert.equal(overflow, 0, `${id} fits the card`);
    await capture(session, `change-form-${id}`);
  }
});

test('resizing to 161 wide keeps the proportion, runs at 162 by 120 and shows the new file', async () => {
  await chooseOperation('change-size', '修改尺寸');
  await session.waitFor(() => inputValue('size-old-width').then((v) => v === '320'), 'the probed width');
  assert.equal(await inputValue('size-old-height'), '240');
  assert.equal(await js(session, 'return document.querySelector("[data-test=start]").disabled'), true);
  await type(session, 'input[data-test=size-width]', '161');
  await session.waitFor(() => inputValue('size-height').then((v) => v === '120'), 'the proportional height');
  const hint = () => js(session, 'return document.querySelector("[data-test=size-even-hint]")?.textContent.trim() ?? null');
  assert.equal(await hint(), '宽度 161 改为 162：编码器只接受偶数的宽和高');
  // Leaving the field shows the width the run will use.
  const field = await find(session, 'input[data-test=size-width]');
  await session.cmd('POST', `/element/${field}/value`, { text: '\uE004' }); // Tab
  await session.waitFor(() => inputValue('size-width').then((v) => v === '162'), 'the even width in the field');
  assert.equal(await hint(), '宽度 161 改为 162：编码器只接受偶数的宽和高');
  await capture(session, 'change-resize-form');

  const path = await startAndWaitResult();
  const expected = join(work, 'clip_修改162x120.mp4');
  assert.equal(path, expected);
  assert.equal(await inputValue('size-width'), '162');
  const out = probeVideo(expected);
  assert.deepEqual([out.width, out.height], [162, 120]);
  assert.ok(Math.abs(out.duration - 6) < 0.5, `lasts ${out.duration}`);
  const row = await box(session, '[data-test=result-row]');
  assert.match(row.text, /转换结果/);
  assert.match(row.text, /播放文件/);
  await capture(session, 'change-resize-result');
});

test('a clip whose name holds other sizes shows its own size', async () => {
  // The names the resize gives its results: a 320 by 180 result of a 640 by 360 one.
  const named = makeClip(join(work, 'clip_修改640x360_修改320x180.mp4'), { size: '320x180', duration: 2 });
  await goto(session, '/video/modify', 'page-change');
  await dropFiles(session, [named]);
  await waitShown(session, '[data-test=op-select]');
  await chooseOperation('change-size', '修改尺寸');
  await session.waitFor(() => inputValue('size-old-width').then((v) => v !== ''), 'the width of the clip');
  assert.deepEqual([await inputValue('size-old-width'), await inputValue('size-old-height')], ['320', '180']);
  await capture(session, 'change-size-of-named-clip');
  // Back to the first clip for the tests after this one.
  await goto(session, '/video/modify', 'page-change');
  await dropFiles(session, [clip]);
  await waitShown(session, '[data-test=op-select]');
});

test('a text watermark with quotes, colon, comma, backslash, percent and Chinese is drawn', async () => {
  const text = `It's "q": a,b;c 100% \\ %{pts} 中文`;
  // The web view keeps local storage between runs: start with nothing stored.
  await js(session, 'localStorage.removeItem("water_text"); localStorage.removeItem("water_img"); return 1;');
  await chooseOperation('watermark', '添加水印');
  await click(session, '[data-test=wm-type-text]');
  await waitShown(session, 'input[data-test=wm-text]');
  assert.equal(await inputValue('wm-text'), '澄影视频工具箱');
  await type(session, 'input[data-test=wm-text]', text);
  await session.waitFor(() => inputValue('wm-text').then((v) => v === text), 'the typed text');
  await click(session, '[data-test=wm-pos-left_top]');
  await capture(session, 'change-watermark-form');

  const path = await startAndWaitResult();
  assert.equal(path, join(work, 'clip_加文字水印.mp4'));
  const out = probeVideo(path);
  assert.deepEqual([out.width, out.height], [320, 240]);
  assert.ok(Math.abs(out.duration - 6) < 0.5, `lasts ${out.duration}`);
  // The text sits at the top left (margins 50); the bottom right is as before.
  assert.ok(pictureDifference(path, clip, [50, 50, 200, 20]) > 3, 'the text changed the picture');
  assert.ok(pictureDifference(path, clip, [250, 200, 60, 30]) < 6, 'the rest is unchanged');
  const stored = await js(session, 'return localStorage.getItem("water_text")');
  assert.equal(stored, `${text}|@@|#ffffff|@@|20`);
  await capture(session, 'change-watermark-result');
});

test('a run that fails closes the dialog, shows the error toast and offers no result', async () => {
  const doomed = makeClip(join(work, 'doomed.mp4'), { size: '64x64', duration: 2 });
  await goto(session, '/video/modify', 'page-change');
  await dropFiles(session, [doomed]);
  await waitShown(session, '[data-test=op-select]');
  await chooseOperation('rotate', '旋转');
  await session.waitFor(() => findSettled(session, '[data-test=rotate-slider] .el-slider__button-wrapper'), 'the slider');
  const button = await find(session, '[data-test=rotate-slider] .el-slider__button-wrapper');
  await session.cmd('POST', `/element/${button}/value`, { text: '\uE014' });
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=start]").disabled === false'),
    'the start button',
  );
  unlinkSync(doomed);
  await click(session, '[data-test=start]');
  await waitToast(session, '文件不存在或无法读取：doomed.mp4', 30000);
  await session.waitFor(async () => !(await dialogShown()), 'the dialog to close');
  assert.equal(await inputValue('result-path'), null);
  assert.equal(existsSync(join(work, 'doomed_旋转90.mp4')), false);
  await capture(session, 'change-failed');
});

test('a run of a file replaced since the page read it is refused, and makes nothing', async () => {
  const clip = makeClip(join(work, 'replaced.mp4'), { size: '64x64', duration: 2 });
  await goto(session, '/video/modify', 'page-change');
  await dropFiles(session, [clip]);
  await waitShown(session, '[data-test=op-select]');
  // The size form shows the probed size: the page has read the file by then.
  await chooseOperation('change-size', '修改尺寸');
  await session.waitFor(async () => (await inputValue('size-old-width')) === '64', 'the probed width');
  await chooseOperation('rotate', '旋转');
  await session.waitFor(() => findSettled(session, '[data-test=rotate-slider] .el-slider__button-wrapper'), 'the slider');
  const button = await find(session, '[data-test=rotate-slider] .el-slider__button-wrapper');
  await session.cmd('POST', `/element/${button}/value`, { text: '\uE014' });
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=start]").disabled === false'),
    'the start button',
  );
  renameSync(makeClip(join(work, 'smaller.mp4'), { size: '32x32', duration: 1 }), clip);
  await click(session, '[data-test=start]');
  await waitToast(session, '文件在加入后已改变，请重新添加', 30000);
  await session.waitFor(async () => !(await dialogShown()), 'the dialog to close');
  assert.equal(await inputValue('result-path'), null);
  assert.equal(existsSync(join(work, 'replaced_旋转90.mp4')), false);
});
