// The window in English and back: with "lang" "en" in the page's storage the
// home, conversion, split, merge and settings pages show English texts, and
// the language switch of the settings page brings Chinese back at once,
// without a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import {
  capture, clearRows, click, dropFiles, goto, js, keptWindowEnv, makeClip, removeFolder, rows, tempFolder, texts, waitShown,
} from './lib/pages.mjs';

let session;
let work;
let clip;
let wide;

before(async () => {
  work = tempFolder();
  clip = makeClip(join(work, 'clip.mp4'));
  wide = makeClip(join(work, 'wide.mp4'), { size: '96x64' });
  session = await Session.start({ env: keptWindowEnv(work, { gpu: false, current_path: work, split_sec: 3600 }) });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const textOf = async (css) => (await texts(session, css))[0];
const attributeOf = (css, name) =>
  js(session, 'return document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? null', [css, name]);
const menuLabels = () =>
  js(session, `return Array.from(document.querySelectorAll(
    '[data-test=menu] .el-menu-item, [data-test=menu] .el-sub-menu__title')).map((el) => el.textContent.trim())`);

// The split interval's field shows its whole value, four digits beside the unit.
async function intervalShownWhole(value) {
  const field = await js(session, `const input = document.querySelector('input[data-test=split-sec]');
    return { value: input.value, fits: input.scrollWidth <= input.clientWidth }`);
  assert.deepEqual(field, { value, fits: true });
}

function waitText(css, wanted) {
  return session.waitFor(async () => ((await textOf(css)) === wanted ? true : null), `${css} to read "${wanted}"`);
}

test('with "lang" "en" the pages speak English', async () => {
  await goto(session, '/dashboard/home', 'page-home');
  await js(session, 'localStorage.setItem("lang", "en"); location.reload(); return 1;');
  await session.waitFor(
    () => js(session, 'return document.readyState === "complete" && document.documentElement.lang === "en" && !!document.querySelector("[data-test=page-home]")'),
    'the English window after the reload',
  );

  // Shell and home page.
  await waitShown(session, '[data-test=menu]');
  assert.deepEqual(await menuLabels(), ['Home', 'Basics', 'Convert', 'Merge', 'Split', 'Edit video', 'Settings']);
  assert.match(await textOf('[data-test=app-header]'), /^Chengying Video Toolbox/);
  assert.equal(await attributeOf('[data-test=help]', 'aria-label'), 'Help');
  assert.equal(await attributeOf('[data-test=close]', 'aria-label'), 'Close');
  assert.match(await textOf('[data-test=about]'), /^About/);
  assert.match(await textOf('[data-test=about]'), /Our promise: the toolbox stays free/);
  assert.equal(await textOf('[data-test=go-donate]'), 'Donate');
  await capture(session, 'languages-home-en');

  // Conversion: the empty list, the bar, then a row.
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  assert.equal(await textOf('[data-test=empty]'), 'No files yet, please add some');
  assert.equal(await textOf('[data-test=add-file]'), 'Add files');
  assert.equal(await textOf('[data-test=add-folder]'), 'Add folder');
  assert.equal(await textOf('[data-test=start]'), 'Start converting');
  assert.equal(await textOf('[data-test=format-select] .el-select__placeholder'), 'Set all');
  await dropFiles(session, [clip]);
  await session.waitFor(async () => ((await rows(session)).length === 1 ? true : null), 'the dropped row');
  const [row] = await rows(session);
  assert.match(row.text, /Duration: 00:00:03/);
  // The plan line, once the file's facts have come.
  await waitText(`[data-test=row-plan][data-id="${row.id}"]`, 'Lossless');
  assert.equal(await textOf('[data-test=row-open]'), 'Open');
  assert.equal(await textOf('[data-test=row-delete]'), 'Remove');
  assert.deepEqual(
    (await texts(session, '[data-test=file-list] [role=columnheader]')).filter(Boolean),
    ['File', 'Convert to'],
  );
  await capture(session, 'languages-transcode-en');

  // Split: the interval, the modes and their hint.
  await goto(session, '/video/split', 'page-split');
  assert.equal(await textOf('[data-test=split-sec-label]'), 'Split every:');
  assert.equal(await textOf('[data-test=split-mode-fast]'), 'Fast (key frames)');
  assert.equal(await textOf('[data-test=split-mode-exact]'), 'Frame-exact');
  await click(session, '[data-test=split-mode-fast]');
  await waitText('[data-test=split-mode-hint]', 'Fast: each piece starts at a key frame; the real lengths are listed when done');
  assert.equal(await textOf('[data-test=start]'), 'Start splitting');
  await intervalShownWhole('3600');
  await capture(session, 'languages-split-en');

  // Merge: the buttons, and the check's plan worded here from what the
  // native check found.
  await goto(session, '/video/merges', 'page-merge');
  assert.equal(await textOf('[data-test=open-dir]'), 'Open folder');
  assert.equal(await textOf('[data-test=add-file]'), 'Add files');
  await clearRows(session);
  await dropFiles(session, [clip, wide]);
  await session.waitFor(async () => ((await rows(session)).length === 2 ? true : null), 'the two merge rows');
  await waitText('[data-test=merge-summary]', '1 file must be converted first: wide.mp4 (differs in resolution)');
  assert.equal(await textOf('[data-test=start]'), 'Convert, then merge');
  // The check's English headers are longer than their columns: each is read
  // whole (wrapped if need be), none cut off.
  assert.deepEqual(await js(session, `return Array.from(document.querySelectorAll('[data-test=merge-check-table] th'))
    .filter((th) => th.scrollWidth > th.clientWidth).map((th) => th.textContent.trim())`), []);
  // A short name beside its "Needs conversion" mark is shown whole.
  assert.deepEqual(await js(session, `return Array.from(document.querySelectorAll('[data-test=merge-check-table] .merge-check__file'))
    .filter((el) => el.scrollWidth > el.clientWidth).map((el) => el.textContent.trim())`), []);
  await capture(session, 'languages-merge-en');

  // Settings.
  await goto(session, '/setting/home', 'page-setting');
  assert.match(await textOf('[data-test=page-setting]'), /^Settings/);
  const labels = await texts(session, '[data-test=page-setting] .el-form-item__label');
  assert.deepEqual(labels, ['Default folder', 'Use the GPU', 'Language', 'Updates', 'Donate']);
  assert.equal(await textOf('[data-test=go-donate]'), 'Go there');
  assert.deepEqual(await texts(session, '[data-test=language] .el-radio'), ['简体中文', 'English']);
  await capture(session, 'languages-setting-en');
});

test('the switch in the settings brings Chinese back at once and keeps it', async () => {
  await goto(session, '/setting/home', 'page-setting');
  // A reload would drop this mark.
  await js(session, 'window.__notReloaded = true; return 1;');
  await click(session, '[data-test=language-zh-CN]');
  await waitText('[data-test=page-setting] .el-card__header', '设置中心');
  assert.equal(await js(session, 'return window.__notReloaded === true'), true);
  assert.deepEqual(await menuLabels(), ['首页', '基本处理', '格式转换', '视频合并', '视频分隔', '视频处理', '设置中心']);
  const labels = await texts(session, '[data-test=page-setting] .el-form-item__label');
  assert.deepEqual(labels, ['默认数据目录', '启用GPU支持', '界面语言', '软件更新', '我要捐助软件']);
  assert.equal(await textOf('[data-test=go-donate]'), '立即前往');
  assert.match(await textOf('[data-test=app-header]'), /^澄影视频工具箱/);
  assert.equal(await js(session, 'return localStorage.getItem("lang")'), 'zh-CN');
  assert.equal(await js(session, 'return document.documentElement.lang'), 'zh-CN');
  await capture(session, 'languages-setting-zh');

  // The other pages follow too, the conversion row among them.
  await goto(session, '/video/transcode', 'page-transcode');
  assert.equal(await textOf('[data-test=start]'), '开始转换');
  assert.equal(await textOf('[data-test=row-delete]'), '删除');
  const [row] = await rows(session);
  assert.match(row.text, /时长：00:00:03/);
  await waitText(`[data-test=row-plan][data-id="${row.id}"]`, '无损');
  // The merge check's plan follows the switch too.
  await goto(session, '/video/merges', 'page-merge');
  await waitText('[data-test=merge-summary]', '需要先转换 1 个文件：wide.mp4（分辨率不同）');
  // The split interval beside its longer unit "秒".
  await goto(session, '/video/split', 'page-split');
  await intervalShownWhole('3600');

  // And back to English the same way.
  await goto(session, '/setting/home', 'page-setting');
  await click(session, '[data-test=language-en]');
  await waitText('[data-test=page-setting] .el-card__header', 'Settings');
  assert.equal(await js(session, 'return localStorage.getItem("lang")'), 'en');
  assert.equal(await js(session, 'return window.__notReloaded === true'), true);
  await js(session, 'localStorage.removeItem("lang"); return 1;');
});
