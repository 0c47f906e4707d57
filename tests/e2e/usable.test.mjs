// The window as a new user meets it: reached by keyboard alone, the panel's
// facts of an MPEG-4 Part 2 clip in words and units, a split interval of 0
// refused, and the change page keeping its form true to the chosen file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import {
  box, capture, click, clearRows, dropFiles, goto, js, makeClip, markToasts, removeFolder, subFolder, tempFolder,
  texts, type, waitShown, waitToast, writeSettings,
} from './lib/pages.mjs';

const TAB = '\uE004';
const ENTER = '\uE007';
const REFUSED = '分割间隔须为大于 0 的整数秒';

let session;
let work;

before(async () => {
  work = tempFolder();
  const config = writeSettings(work, { gpu: false, current_path: work, split_sec: 3600 });
  session = await Session.start({ env: { XDG_CONFIG_HOME: config } });
  // The router hears address changes only once its first page is shown.
  await waitShown(session, '[data-test=page-home]');
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

// A key pressed and let go, sent to whatever has the focus.
function press(key) {
  return session.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
  });
}

// What has the focus: its data-test hook (or tag) and whether its focus ring shows.
const focused = () => js(session, `const el = document.activeElement;
  if (!el || el === document.body) return null;
  const style = getComputedStyle(el);
  return { hook: el.dataset.test || el.closest('[data-test]')?.dataset.test || el.tagName,
    text: el.textContent.trim().slice(0, 40), ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0,
    visible: el.matches(':focus-visible') };`);

// Presses Tab until the element with the hook has the focus; returns the hooks passed on the way.
async function tabTo(hook, limit = 30) {
  const passed = [];
  for (let i = 0; i < limit; i++) {
    await press(TAB);
    const now = await focused();
    passed.push(now?.hook ?? null);
    if (now?.hook === hook) return passed;
  }
  throw new Error(`Tab never reached ${hook}; it went through ${passed.join(', ')}`);
}

function run(program, args) {
  const result = spawnSync(program, args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`${program} ${args.join(' ')} failed: ${result.stderr}`);
  return result.stdout;
}

// An MPEG-4 Part 2 clip (the codec ffmpeg calls "mpeg4") at 25 frames per
// second with 44.1 kHz sound.
function makeMpeg4Clip(path) {
  run('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25:duration=2',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100:duration=2',
    '-c:v', 'mpeg4', '-c:a', 'aac', '-shortest', path,
  ]);
  return path;
}

test('keyboard alone: Tab reaches the menu with a visible focus, Enter opens the page', async () => {
  await goto(session, '/dashboard/home', 'page-home');
  await js(session, 'document.activeElement?.blur(); return 1;');
  const passed = await tabTo('menu-Home');
  // The header's buttons come first, then the menu.
  assert.ok(passed.includes('help'), passed.join(', '));
  const home = await focused();
  assert.equal(home.visible, true);
  assert.equal(home.ring, true, 'the focused entry is outlined');
  await capture(session, 'usable-keyboard-menu');

  // On down the menu: the group, then its entries in order.
  const onTheWay = await tabTo('menu-VideoSplit');
  assert.deepEqual(onTheWay, ['menu-Video', 'menu-VideoTranscode', 'menu-VideoMerge', 'menu-VideoSplit']);
  assert.equal((await focused()).ring, true);
  await press(ENTER);
  await waitShown(session, '[data-test=page-split]');
  assert.equal(await js(session, 'return location.hash'), '#/video/split');
  assert.equal(await js(session, 'return document.querySelector("[data-test=menu-VideoSplit]").classList.contains("is-active")'), true);

  // Enter on the group's title folds it and opens it again.
  await js(session, 'document.querySelector("[data-test=menu-Video] .el-sub-menu__title").focus(); return 1;');
  const expanded = () => js(session, 'return document.querySelector("[data-test=menu-Video]").getAttribute("aria-expanded")');
  assert.equal(await expanded(), 'true');
  await press(ENTER);
  await session.waitFor(() => expanded().then((v) => v === 'false'), 'the group to fold');
  await press(ENTER);
  await session.waitFor(() => expanded().then((v) => v === 'true'), 'the group to open');

  // From the menu on into the page: the interval field takes typed keys.
  await js(session, 'document.querySelector("[data-test=menu-SettingPage]").focus(); return 1;');
  await tabTo('split-sec');
  await capture(session, 'usable-keyboard-split');

  // The home page's video tile is a stop too.
  await js(session, 'document.querySelector("[data-test=menu-Home]").focus(); return 1;');
  await press(ENTER);
  await waitShown(session, '[data-test=page-home]');
  await tabTo('video-tile');
  assert.equal((await focused()).ring, true, 'the tile is outlined');
});

test('the panel names an MPEG-4 Part 2 clip, gives units and the frame rate, and does not overflow', async () => {
  const clip = makeMpeg4Clip(join(subFolder(work, 'info'), 'part2.mp4'));
  await goto(session, '/dashboard/home', 'page-home');
  await dropFiles(session, [clip]);
  await session.waitFor(
    () => texts(session, '[data-test=info-resolution]').then(([t]) => t === '320×240'),
    'the probed size of the clip',
  );
  const shown = await js(session, `const t = (k) => document.querySelector('[data-test=' + k + ']')?.textContent.trim();
    return { format: t('info-format'), codec: t('info-codec'), framerate: t('info-framerate'),
      bitrate: t('info-bitrate'), samplerate: t('info-samplerate'), duration: t('info-duration') };`);
  assert.equal(shown.format, 'MP4');
  assert.equal(shown.codec, 'MPEG-4');
  assert.equal(shown.framerate, '25 fps');
  assert.match(shown.bitrate, /^\d+ kb\/s$/);
  assert.equal(shown.samplerate, '44.1 kHz');
  assert.equal(shown.duration, '00:00:02');
  const labels = await texts(session, '[data-test=info-list] .el-descriptions__label');
  assert.deepEqual(labels, ['格式', '视频编码', '分辨率', '帧率', '比特率', '时长', '文件大小', '音频编码', '声道', '音频采样',
    '音频比特率', '章节', '音轨', '字幕']);

  // Nothing is wider than its box: no horizontal scrolling anywhere on the page.
  const overflow = await js(session, `const wider = [];
    for (const el of document.querySelectorAll('[data-test=content], [data-test=content] *')) {
      const style = getComputedStyle(el);
      if (!['auto', 'scroll'].includes(style.overflowX) && !el.classList.contains('el-scrollbar__wrap')) continue;
      if (el.scrollWidth > el.clientWidth) wider.push((el.className || el.tagName) + ' ' + (el.scrollWidth - el.clientWidth));
    }
    // The scroll area sizes its horizontal thumb only when there is something to scroll.
    const bars = Array.from(document.querySelectorAll('[data-test=page-home] .el-scrollbar__bar.is-horizontal .el-scrollbar__thumb'))
      .filter((thumb) => thumb.style.width !== '');
    return { wider, bars: bars.length };`);
  assert.deepEqual(overflow, { wider: [], bars: 0 });

  // The thumbnail keeps its proportions in the tile.
  assert.equal(await js(session, 'return getComputedStyle(document.querySelector("[data-test=video-tile]")).backgroundSize'), 'contain');
  await capture(session, 'usable-info-mpeg4');
});

test('a split interval of 0 is refused on the page and by the settings store', async () => {
  const dir = subFolder(work, 'split');
  const clip = makeClip(join(dir, 'four.mp4'), { duration: 4 });
  await goto(session, '/video/split', 'page-split');
  await clearRows(session);
  await markToasts(session);
  await type(session, '[data-test=split-sec]', `0${ENTER}`);
  await waitToast(session, REFUSED);
  const stored = async () => {
    const reply = JSON.parse(await session.call('getdefaultsplitsec'));
    return JSON.parse(Buffer.from(reply.data, 'base64').toString('utf8')).obj;
  };
  assert.equal(await stored(), '3600');

  // Starting with it runs nothing.
  await dropFiles(session, [clip]);
  await session.waitFor(() => js(session, 'return document.querySelectorAll("[data-test=row]").length === 1'), 'the row');
  await markToasts(session);
  await click(session, '[data-test=start]');
  await waitToast(session, REFUSED);
  assert.equal(await js(session, 'return document.querySelector("[data-test=start]").textContent.trim()'), '开始分割');
  assert.deepEqual(readdirSync(dir), ['four.mp4']);
  await capture(session, 'usable-split-refused');

  // The store refuses it whoever asks, and says why.
  assert.equal(
    await session.call('setdefaultsplitsec', '0'),
    `{"code":400,"message":"${REFUSED}","data":null}`,
  );
  assert.equal(await stored(), '3600');
  await clearRows(session);
});

test('the change page: another file brings its own size, and a result goes when its context does', async () => {
  const dir = subFolder(work, 'change');
  const wide = makeClip(join(dir, 'wide.mp4'), { size: '320x180', duration: 2 });
  const square = makeClip(join(dir, 'square.mp4'), { size: '96x96', duration: 6 });
  const inputValue = (hook) => js(session, 'return document.querySelector(arguments[0])?.value ?? null', [`input[data-test=${hook}]`]);
  const startDisabled = () => js(session, 'return document.querySelector("[data-test=start]").disabled');
  const choose = async (id) => {
    await click(session, '[data-test=op-select]');
    await click(session, `.el-select-dropdown [data-test=op-${id}]`);
    await waitShown(session, `[data-test=form-${id}]`);
    await session.waitFor(
      () => js(session, `return Array.from(document.querySelectorAll('.el-select-dropdown [data-test^=op-]'))
        .every((el) => el.getClientRects().length === 0)`),
      'the operation list to close',
    );
  };

  await goto(session, '/video/modify', 'page-change');
  await dropFiles(session, [wide]);
  await waitShown(session, '[data-test=op-select]');
  // A landscape thumbnail is shown whole in the tall tile.
  const tile = await box(session, '[data-test=video-tile]');
  assert.deepEqual([tile.width, tile.height], [240, 430]);
  assert.equal(await js(session, 'return getComputedStyle(document.querySelector("[data-test=video-tile]")).backgroundSize'), 'contain');

  await choose('change-size');
  await session.waitFor(() => inputValue('size-width').then((v) => v === '320'), 'the size of the first clip');
  await type(session, 'input[data-test=size-width]', '160');
  await session.waitFor(() => inputValue('size-height').then((v) => v === '90'), 'the proportional height');
  await click(session, '[data-test=start]');
  await session.waitFor(() => inputValue('result-path'), 'the result', 60000);
  await session.waitFor(
    () => js(session, 'const el = document.querySelector("[data-test=process-dialog]"); return !el || el.getClientRects().length === 0'),
    'the dialog to close',
  );

  // Another file: its own size in both rows, nothing to start, no old result.
  await dropFiles(session, [square]);
  await session.waitFor(
    () => Promise.all([inputValue('size-old-width'), inputValue('size-width'), inputValue('size-height')])
      .then((v) => v.join(',') === '96,96,96'),
    'the size of the second clip',
  );
  assert.equal(await startDisabled(), true);
  assert.equal(await inputValue('result-path'), null);
  await capture(session, 'usable-change-new-file');

  // The GIF form shows the values of its sliders.
  await choose('gif');
  const values = await js(session, `return ['gif-sec', 'gif-fps'].map((hook) =>
    document.querySelector('[data-test=' + hook + '] input')?.value ?? null)`);
  assert.deepEqual(values, ['6', '10']);
  await capture(session, 'usable-change-gif');

  // A result of one watermark type is gone once the other type is chosen.
  await js(session, 'localStorage.removeItem("water_text"); localStorage.removeItem("water_img"); return 1;');
  await choose('watermark');
  await click(session, '[data-test=wm-type-text]');
  await waitShown(session, 'input[data-test=wm-text]');
  const labels = await texts(session, '[data-test=form-watermark] .el-form-item__label');
  assert.ok(labels.includes('不透明度'), labels.join(', '));
  await click(session, '[data-test=start]');
  await session.waitFor(() => inputValue('result-path'), 'the watermark result', 60000);
  await session.waitFor(
    () => js(session, 'const el = document.querySelector("[data-test=process-dialog]"); return !el || el.getClientRects().length === 0'),
    'the dialog to close',
  );
  await click(session, '[data-test=wm-type-img]');
  await session.waitFor(() => inputValue('result-path').then((v) => v === null), 'the result to go');
  await capture(session, 'usable-change-watermark');
});
