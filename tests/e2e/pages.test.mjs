// The pages of the window, driven through WebDriver on clips made for the test:
// shell and menu, file drops, conversion, merging, splitting, the information
// panel and the not-found page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { Session } from './lib/webdriver.mjs';
import {
  box, capture, chooseFormatOfRow, clearRows, click, dropFiles, goto, makeClip, probe, recordEvents, removeFolder, rows, subFolder, tempFolder, texts, type,
  findSettled, js, markToasts, waitEvent, waitShown, waitToast, yyyymmdd,
} from './lib/pages.mjs';

let session;
let work; // the test's temporary folder
let config; // XDG_CONFIG_HOME for the program
let outDir; // the default folder written into the settings

before(async () => {
  work = tempFolder();
  config = join(work, 'config');
  outDir = join(work, 'out');
  mkdirSync(join(config, 'CyingVideoTools'), { recursive: true });
  mkdirSync(outDir);
  writeFileSync(
    join(config, 'CyingVideoTools', 'config.json'),
    JSON.stringify({ gpu: false, current_path: outDir, split_sec: 3600 }),
  );
  // The page's local storage (the kept lists) goes to the test's folder too.
  session = await Session.start({ env: { XDG_CONFIG_HOME: config, XDG_DATA_HOME: join(work, 'data') } });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const folder = (name) => subFolder(work, name);

function waitRows(count, what) {
  return session.waitFor(async () => {
    const list = await rows(session);
    return list.length === count ? list : null;
  }, what ?? `${count} rows`);
}

const chooseRowFormat = (rowId, format) => chooseFormatOfRow(session, rowId, format);

test('the settings of the test reach the program', async () => {
  const reply = JSON.parse(await session.call('getdefaultdirectory'));
  assert.equal(reply.code, 200);
  const data = JSON.parse(Buffer.from(reply.data, 'base64').toString('utf8'));
  assert.equal(data.obj, outDir);
});

test('title, header and menu: names, order, sizes and colours; menu items navigate', async () => {
  await goto(session, '/dashboard/home', 'page-home');
  await session.waitFor(
    () => js(session, 'return document.title').then((t) => t === '澄影视频工具箱 - 首页'),
    'the home title',
  );
  const header = await box(session, '[data-test=app-header]');
  assert.equal(header.y, 0);
  assert.equal(header.background, 'rgb(20, 20, 20)');
  assert.match(header.text, /^澄影视频工具箱/);
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=app-version]").textContent.trim()').then((v) => v === 'v1.06'),
    'the version from the native side',
  );

  const menu = await box(session, '[data-test=menu]');
  assert.equal(menu.width, 150);
  assert.equal(menu.background, 'rgb(20, 20, 20)');
  assert.equal(menu.y, header.y + header.height);
  const labels = await js(session, `return Array.from(document.querySelectorAll(
    '[data-test=menu] .el-menu-item, [data-test=menu] .el-sub-menu__title')).map((el) => el.textContent.trim())`);
  assert.deepEqual(labels, ['首页', '基本处理', '格式转换', '视频合并', '视频分隔', '视频处理', '设置中心']);
  // The active item is drawn on the primary colour with white text.
  const active = await session.waitFor(
    () => box(session, '[data-test=menu] .el-menu-item.is-active').then((b) => (b.background === 'rgb(255, 152, 0)' ? b : null)),
    'the active item on the primary colour',
  );
  assert.equal(active.text, '首页');
  assert.equal(active.color, 'rgb(255, 255, 255)');
  await capture(session, 'pages-home');

  const visits = [
    ['VideoTranscode', '#/video/transcode', '格式转换', 'page-transcode'],
    ['VideoMerge', '#/video/merges', '视频合并', 'page-merge'],
    ['VideoSplit', '#/video/split', '视频分隔', 'page-split'],
    ['VideoChange', '#/video/modify', '视频处理', 'page-change'],
    ['SettingPage', '#/setting/home', '设置中心', 'page-setting'],
    ['Home', '#/dashboard/home', '首页', 'page-home'],
  ];
  for (const [name, hash, title, hook] of visits) {
    await click(session, `[data-test=menu-${name}]`);
    await waitShown(session, `[data-test=${hook}]`);
    assert.equal(await js(session, 'return location.hash'), hash);
    await session.waitFor(
      () => js(session, 'return document.title').then((t) => t === `澄影视频工具箱 - ${title}`),
      `the title of ${name}`,
    );
    const now = await box(session, '[data-test=menu] .el-menu-item.is-active');
    assert.equal(now.text, title);
    // The colour is checked once its transition has ended.
    await session.waitFor(
      () => box(session, '[data-test=menu] .el-menu-item.is-active').then((b) => b.background === 'rgb(255, 152, 0)'),
      `${title} on the primary colour`,
    );
    await capture(session, `pages-menu-${name}`);
  }
  // The header is 48 pixels high, its border included (checked last, so the
  // checks above still run when it fails).
  assert.equal(header.height, 48);
});

test('dropped files become rows in order; a file already listed is ignored', async () => {
  const dir = folder('drop');
  const a = makeClip(join(dir, 'a.mp4'), { duration: 3 });
  const b = makeClip(join(dir, 'b.mp4'), { duration: 2 });
  const c = makeClip(join(dir, 'c.mp4'), { duration: 4 });
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  assert.equal(await js(session, 'return document.querySelector("[data-test=start]").disabled'), true);

  await dropFiles(session, [a, b]);
  let list = await waitRows(2);
  assert.deepEqual(list.map((r) => r.filepath), [a, b]);
  assert.deepEqual(list.map((r) => r.name), ['a.mp4', 'b.mp4']);
  assert.ok(list[0].text.includes('时长：00:00:03'), list[0].text);
  assert.ok(list[1].text.includes('时长：00:00:02'), list[1].text);
  assert.deepEqual(list.map((r) => r.status), ['0', '0']);

  // a again, with a new file c: c is appended, a stays single.
  await dropFiles(session, [a, c]);
  list = await waitRows(3);
  assert.deepEqual(list.map((r) => r.filepath), [a, b, c]);
  // A drop made only of listed files changes nothing once its answer has arrived.
  const since = await recordEvents(session);
  await dropFiles(session, [b, a, c]);
  await waitEvent(session, 'AddSelectFile', since);
  list = await rows(session);
  assert.deepEqual(list.map((r) => r.filepath), [a, b, c]);
  assert.equal(new Set(list.map((r) => r.id)).size, 3);
  assert.equal(await js(session, 'return document.querySelector("[data-test=start]").disabled'), false);

  // Layout of the batch page: the bottom bar and the primary button.
  const bar = await box(session, '[data-test=batch-bar]');
  assert.equal(bar.width, 920);
  assert.equal(bar.height, 115);
  const start = await box(session, '[data-test=start]');
  assert.equal(start.background, 'rgb(255, 152, 0)');
  assert.equal(start.text, '开始转换');
  await capture(session, 'pages-transcode-rows');
});

test('converting one row to MKV and one to MP3 finishes both with the files on disk', async () => {
  const dir = folder('convert');
  const one = makeClip(join(dir, 'one.mp4'), { duration: 2 });
  const two = makeClip(join(dir, 'two.mp4'), { duration: 2 });
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, [one, two]);
  const list = await waitRows(2);
  const byPath = Object.fromEntries(list.map((r) => [r.filepath, r]));

  // A row cannot pick its own format: "MP4格式" is disabled in the list of an mp4 file.
  const disabled = await chooseRowFormat(byPath[one].id, 'mkv');
  assert.deepEqual(disabled, ['mp4']);
  await chooseRowFormat(byPath[two].id, 'mp3');

  await click(session, '[data-test=start]');
  await waitToast(session, '转换已经全部完成', 30000);
  const done = await session.waitFor(async () => {
    const now = await rows(session);
    return now.every((r) => r.done === '完成') ? now : null;
  }, 'both rows to show 完成');
  const outputs = Object.fromEntries(done.map((r) => [r.filepath, r.output]));
  assert.equal(outputs[one], join(dir, 'one.mkv'));
  assert.equal(outputs[two], join(dir, 'two.mp3'));
  assert.deepEqual(done.map((r) => r.status), ['0', '0']);
  assert.deepEqual(done.map((r) => r.error), [null, null]);

  const mkv = probe(join(dir, 'one.mkv'));
  assert.match(mkv.format, /matroska/);
  assert.deepEqual(mkv.codecs.sort(), ['aac', 'h264']);
  assert.ok(Math.abs(mkv.duration - 2) < 0.3, `mkv lasts ${mkv.duration}`);
  const mp3 = probe(join(dir, 'two.mp3'));
  assert.equal(mp3.format, 'mp3');
  assert.deepEqual(mp3.streams, ['audio']);
  assert.ok(Math.abs(mp3.duration - 2) < 0.3, `mp3 lasts ${mp3.duration}`);
  // The sources are untouched and nothing else was written.
  assert.deepEqual(readdirSync(dir).sort(), ['one.mkv', 'one.mp4', 'two.mp3', 'two.mp4']);
  assert.equal(await js(session, 'return document.querySelector("[data-test=start]").textContent.trim()'), '开始转换');
  await capture(session, 'pages-transcode-done');

  // A finished row switched to another format runs again on the next start;
  // the row whose target is unchanged does not.
  await chooseRowFormat(byPath[two].id, 'mkv');
  await markToasts(session);
  const mkvBefore = statSync(join(dir, 'one.mkv')).mtimeMs;
  await click(session, '[data-test=start]');
  await waitToast(session, '转换已经全部完成', 30000);
  const again = await session.waitFor(async () => {
    const now = await rows(session);
    return now.every((r) => r.done === '完成') ? now : null;
  }, 'both rows to show 完成 again');
  assert.equal(Object.fromEntries(again.map((r) => [r.filepath, r.output]))[two], join(dir, 'two.mkv'));
  assert.equal(statSync(join(dir, 'one.mkv')).mtimeMs, mkvBefore, 'the unchanged row did not run');
  assert.deepEqual(readdirSync(dir).sort(), ['one.mkv', 'one.mp4', 'two.mkv', 'two.mp3', 'two.mp4']);
});

test('a still picture dropped on the conversion page is refused by name', async () => {
  const dir = folder('picture');
  const clip = makeClip(join(dir, 'clip.mp4'), { duration: 2 });
  const picture = join(dir, 'cover.png');
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
    'testsrc=size=64x48', '-frames:v', '1', picture]);
  assert.equal(made.status, 0, String(made.stderr));
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await markToasts(session);
  await dropFiles(session, [picture, clip]);
  await waitToast(session, '只能添加视频文件，图片未添加：cover.png');
  const list = await waitRows(1);
  assert.deepEqual(list.map((r) => r.filepath), [clip]);
});

test('an MPEG-4 AVI row says what each format does, and its FLV holds H.264 that decodes', async () => {
  const dir = folder('plan');
  const avi = join(dir, 'old.avi');
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=2',
    '-f', 'lavfi', '-i', 'sine=sample_rate=44100:duration=2', '-c:v', 'mpeg4', '-c:a', 'libmp3lame', '-shortest', avi]);
  assert.equal(made.status, 0, String(made.stderr));
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, [avi]);
  const [row] = await waitRows(1);
  const plan = () => js(session, 'return document.querySelector(`[data-test=row-plan][data-id="${arguments[0]}"]`)?.textContent.trim() ?? null', [row.id]);
  await session.waitFor(async () => (await plan()) === '无损', 'MP4 to take both streams as they are');
  await chooseRowFormat(row.id, 'flv');
  assert.equal(await plan(), '需重新编码');
  await capture(session, 'pages-transcode-plan');

  await markToasts(session);
  await click(session, '[data-test=start]');
  await waitToast(session, '转换已经全部完成', 30000);
  const flv = probe(join(dir, 'old.flv'));
  assert.match(flv.format, /flv/);
  assert.deepEqual(flv.codecs.sort(), ['h264', 'mp3']);
  const decoded = spawnSync('ffmpeg', ['-v', 'error', '-xerror', '-i', join(dir, 'old.flv'), '-f', 'null', '-']);
  assert.equal(decoded.status, 0, String(decoded.stderr));
  assert.equal(String(decoded.stderr), '');
});

test('a film with two sound tracks, a subtitle, chapters and a font: the row says what each format keeps, and its MP4 holds it', async () => {
  const dir = folder('film');
  const film = join(dir, 'film.mkv');
  writeFileSync(join(dir, 'film.srt'), '1\n00:00:00,000 --> 00:00:01,000\n你好\n');
  writeFileSync(join(dir, 'film.chapters'), ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=一\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=二\n');
  writeFileSync(join(dir, 'font.ttf'), 'f'.repeat(256));
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error',
    '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=10:duration=2', '-f', 'lavfi', '-i', 'sine=duration=2', '-f', 'lavfi', '-i', 'sine=frequency=660:duration=2',
    '-i', join(dir, 'film.srt'), '-i', join(dir, 'film.chapters'), '-map', '0', '-map', '1', '-map', '2', '-map', '3', '-map_chapters', '4',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-c:s', 'srt',
    '-metadata:s:a:0', 'language=chi', '-metadata:s:a:1', 'language=eng', '-metadata:s:s:0', 'language=chi',
    '-attach', join(dir, 'font.ttf'), '-metadata:s:t', 'mimetype=application/x-truetype-font', film]);
  assert.equal(made.status, 0, String(made.stderr));
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, [film]);
  const [row] = await waitRows(1);
  const plan = () => js(session, 'return document.querySelector(`[data-test=row-plan][data-id="${arguments[0]}"]`)?.textContent.trim() ?? null', [row.id]);
  const intoMp4 = '2 条音轨、1 条字幕、2 个章节：无损；1 条字幕将转为 mov_text 格式；MP4 不能保存附件，1 个附件将不保留';
  await session.waitFor(async () => (await plan()) === intoMp4, 'the MP4 plan to name what it keeps and leaves out');
  await chooseRowFormat(row.id, 'wmv');
  assert.equal(await plan(), '2 条音轨、2 个章节：需重新编码；WMV 不能保存字幕，1 条字幕将不保留；WMV 不能保存附件，1 个附件将不保留');
  // A long plan reads in a few lines, not as a narrow column of many.
  const lines = await js(session, `const el = document.querySelector('[data-test=row-plan][data-id="' + arguments[0] + '"]');
    return Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight))`, [row.id]);
  assert.ok(lines <= 3, `the plan takes ${lines} lines`);
  await capture(session, 'pages-transcode-film-plan');
  await chooseRowFormat(row.id, 'mp4');
  assert.equal(await plan(), intoMp4);

  await markToasts(session);
  await click(session, '[data-test=start]');
  await waitToast(session, '转换已经全部完成', 30000);
  const mp4 = JSON.parse(spawnSync('ffprobe', ['-v', 'error', '-of', 'json', '-show_streams', '-show_chapters', join(dir, 'film.mp4')]).stdout);
  const kept = mp4.streams.filter((s) => s.codec_type !== 'data').map((s) => [s.codec_type, s.codec_name, s.tags?.language ?? '']);
  assert.deepEqual(kept, [['video', 'h264', 'und'], ['audio', 'aac', 'chi'], ['audio', 'aac', 'eng'], ['subtitle', 'mov_text', 'chi']]);
  assert.equal(mp4.chapters.length, 2);
});

test('a row whose file is gone before its turn shows "出错：" and the next row still finishes', async () => {
  const dir = folder('failing');
  const gone = makeClip(join(dir, 'gone.mp4'), { duration: 2 });
  const kept = makeClip(join(dir, 'kept.mp4'), { duration: 2 });
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, [gone]);
  await waitRows(1);
  await dropFiles(session, [kept]);
  const list = await waitRows(2);
  assert.deepEqual(list.map((r) => r.filepath), [gone, kept]);
  unlinkSync(gone);

  for (const row of list) await chooseRowFormat(row.id, 'mkv');
  await click(session, '[data-test=start]');
  const end = await session.waitFor(async () => {
    const now = await rows(session);
    return now[0].error && now[1].done ? now : null;
  }, 'an error in the first row and 完成 in the second', 30000);
  assert.equal(end[0].error, '出错：文件不存在或无法读取：gone.mp4');
  assert.equal(end[0].done, null);
  assert.equal(end[0].status, '0');
  assert.equal(end[1].done, '完成');
  assert.equal(end[1].error, null);
  assert.equal(end[1].output, join(dir, 'kept.mkv'));
  assert.ok(statSync(join(dir, 'kept.mkv')).size > 0);
  assert.ok(!existsSync(join(dir, 'gone.mkv')));
  await waitToast(session, '文件不存在或无法读取：gone.mp4');
  // The end of the queue counts what happened: no green "all done" after a failure.
  await waitToast(session, '1 个完成，1 个失败');
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=start]").textContent.trim()').then((t) => t === '开始转换'),
    'the start button to be free again',
  );
  await capture(session, 'pages-transcode-error');
});

test('merging two clips shows the progress dialog, then "合并成功" with the merged file on disk', async () => {
  const dir = folder('merge');
  // A stream copy runs at the speed of packets, not of seconds: clips of many
  // tiny frames (600 000 each, a second of them repeated by stream copy) make
  // the merge last several progress blocks (half a second each) even on a
  // fast machine, and cost about a second to make.
  const many = (name) => {
    const one = makeClip(join(dir, `${name}-one.mp4`), { size: '32x32', duration: 1, rate: 1000 });
    const path = join(dir, `${name}.mp4`);
    const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-stream_loop', '599', '-i', one, '-c', 'copy', path]);
    assert.equal(made.status, 0, String(made.stderr));
    unlinkSync(one);
    return path;
  };
  const first = many('first');
  const second = many('second');
  await goto(session, '/video/merges', 'page-merge');
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=save-dir]").value').then((v) => v === outDir),
    'the save folder from the settings',
  );
  await clearRows(session);
  await dropFiles(session, [first]);
  await waitRows(1);
  await dropFiles(session, [second]);
  const list = await waitRows(2);
  assert.deepEqual(list.map((r) => r.filepath), [first, second]);
  // The start waits for the check of the list as it stands.
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=merge-summary]")?.textContent.trim()').then((t) => t === '可以无损合并'),
    'the check to find both clips alike',
  );
  const bar = await box(session, '[data-test=batch-bar]');
  assert.deepEqual([bar.width, bar.height], [920, 115]);
  await capture(session, 'pages-merge-rows');

  // Record every state of the dialog from before the start on.
  await js(session, `
    window.__dialogSeen = [];
    const record = () => {
      const el = document.querySelector('[data-test=process-dialog]');
      if (!el) return;
      const open = el.getClientRects().length > 0;
      const entry = { percent: el.getAttribute('data-percent'), open,
        gauge: el.querySelector('.el-progress__text')?.textContent.trim(),
        title: el.querySelector('[data-test=process-title]')?.textContent.trim() };
      const last = window.__dialogSeen[window.__dialogSeen.length - 1];
      if (!last || ['percent', 'open', 'gauge', 'title'].some((k) => last[k] !== entry[k]))
        window.__dialogSeen.push(entry);
    };
    window.__dialogObserver?.disconnect();
    window.__dialogObserver = new MutationObserver(record);
    window.__dialogObserver.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    return 1;`);
  const before = yyyymmdd();
  await click(session, '[data-test=start]');
  await waitToast(session, '合并成功', 60000);
  const after = yyyymmdd();
  await waitShown(session, '[data-test=empty]');
  await session.waitFor(
    () => js(session, 'const el = document.querySelector("[data-test=process-dialog]"); return !!el && el.getClientRects().length === 0'),
    'the progress dialog to close',
  );
  const seen = await js(session, 'window.__dialogObserver.disconnect(); return window.__dialogSeen;');
  // Open from 1.0 on with "正在合并中"; the last value, 100 with "合并完成", closes it
  // (it may still be drawn while it fades out).
  const openStates = seen.filter((s) => s.open);
  assert.ok(openStates.length > 0, `the dialog was never seen open: ${JSON.stringify(seen)}`);
  assert.deepEqual(openStates[0], { percent: '1', open: true, gauge: '1.0%', title: '正在合并中' });
  for (const state of openStates.filter((s) => s.percent !== '100')) {
    const p = Number(state.percent);
    assert.ok(p > 0 && p < 100, `open at ${state.percent}`);
    assert.match(state.gauge, /^\d+\.\d%$/);
    assert.equal(state.title, '正在合并中');
  }
  // The gauge moved while the tool worked: above its start value, below the end.
  assert.ok(openStates.some((s) => Number(s.percent) > 1 && Number(s.percent) < 100),
    `the gauge never moved: ${JSON.stringify(openStates)}`);
  const last = seen[seen.length - 1];
  assert.deepEqual([last.percent, last.open, last.title], ['100', false, '合并完成']);

  const names = readdirSync(outDir).filter((n) => n.startsWith('first_合并_'));
  assert.equal(names.length, 1, `merged files: ${readdirSync(outDir)}`);
  assert.ok([`first_合并_${before}.mp4`, `first_合并_${after}.mp4`].includes(names[0]), names[0]);
  const merged = probe(join(outDir, names[0]));
  const whole = probe(first).duration + probe(second).duration;
  assert.ok(Math.abs(merged.duration - whole) < 1, `merged lasts ${merged.duration}, the clips ${whole}`);
  assert.ok(merged.streams.includes('video'));
  await capture(session, 'pages-merge-done');
});

test('the progress dialog follows "WebProcess" events: 200 pixels wide, gauge colour by value', async () => {
  await goto(session, '/video/transcode', 'page-transcode');
  const emit = (args, data) => js(session, 
    'window.__SHELL__.__emit("message", JSON.stringify({ obj: "WebProcess", args: arguments[0], data: arguments[1] })); return 1;',
    [args, data],
  );
  const dialog = () => js(session, `const el = document.querySelector('[data-test=process-dialog]');
    if (!el || el.getClientRects().length === 0) return null;
    const box = el.closest('.el-dialog').getBoundingClientRect();
    const path = el.querySelectorAll('.el-progress-circle__path');
    return { percent: el.dataset.percent, width: box.width,
      gauge: el.querySelector('.el-progress__text').textContent.trim(),
      title: el.querySelector('[data-test=process-title]').textContent.trim(),
      stroke: path.length ? getComputedStyle(path[path.length - 1]).stroke : null };`);
  try {
    await emit('50', '下载中');
    // Colours are checked once their transition has ended.
    const half = await session.waitFor(async () => {
      const now = await dialog();
      return now?.stroke === 'rgb(92, 184, 122)' ? now : null;
    }, 'the dialog at 50 in "#5cb87a"');
    assert.deepEqual(half, { percent: '50', width: 200, gauge: '50%', title: '下载中', stroke: 'rgb(92, 184, 122)' });
    await capture(session, 'pages-progress-dialog');
    await emit('10', '下载中');
    await session.waitFor(async () => (await dialog())?.stroke === 'rgb(245, 108, 108)', 'the dialog at 10 in "#f56c6c"');
    assert.equal((await dialog()).gauge, '10%');
  } finally {
    await emit('100', '');
  }
  await session.waitFor(async () => {
    const now = await dialog();
    if (now === null) return true;
    throw new Error(`still open: ${JSON.stringify(now)}`);
  }, 'the dialog to close at 100');
  await session.waitFor(
    () => js(session, 'return Array.from(document.querySelectorAll(".el-overlay")).every((el) => el.getClientRects().length === 0)'),
    'the modal overlay to go',
  );
});

test('splitting a 6-second clip at 2 seconds leaves three pieces, which its row lists', async () => {
  const dir = folder('split');
  const clip = makeClip(join(dir, 'six.mp4'), { duration: 6 });
  await goto(session, '/video/split', 'page-split');
  await clearRows(session);
  // Enter commits the typed interval; it is saved then, not per keystroke.
  await type(session, '[data-test=split-sec]', '2\uE007');
  await session.waitFor(async () => {
    const reply = JSON.parse(await session.call('getdefaultsplitsec'));
    return JSON.parse(Buffer.from(reply.data, 'base64').toString('utf8')).obj === '2';
  }, 'the interval 2 to be stored');
  await dropFiles(session, [clip]);
  await waitRows(1);
  const bar = await box(session, '[data-test=batch-bar]');
  assert.deepEqual([bar.width, bar.height], [920, 115]);
  await capture(session, 'pages-split-rows');
  await click(session, '[data-test=start]');
  await waitToast(session, '分割已经全部完成', 30000);
  const pieces = readdirSync(dir).filter((n) => n !== 'six.mp4').sort();
  assert.deepEqual(pieces, ['six_分割_000.mp4', 'six_分割_001.mp4', 'six_分割_002.mp4']);
  const listed = await js(session, `return Array.from(document.querySelectorAll('[data-test=result-piece] a'))
    .map((a) => a.textContent.trim())`);
  assert.deepEqual(listed, pieces);
  assert.equal((await rows(session)).length, 1);
  for (const piece of pieces) {
    const info = probe(join(dir, piece));
    assert.ok(Math.abs(info.duration - 2) < 0.3, `${piece} lasts ${info.duration}`);
  }
  await capture(session, 'pages-split-done');
});

test('while a split runs its bar keeps one line, its row shows the share done, and 停止 leaves only the source', async () => {
  const dir = folder('split-busy');
  // One key frame in 30 s: every exact cut re-encodes, so the run lasts.
  const clip = join(dir, 'long.mp4');
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
    'testsrc2=size=640x360:rate=25:duration=30', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '1000',
    '-pix_fmt', 'yuv420p', clip]);
  assert.equal(made.status, 0, String(made.stderr));
  await goto(session, '/video/split', 'page-split');
  await clearRows(session);
  await click(session, '[data-test=split-mode-exact]');
  await type(session, '[data-test=split-sec]', '0:02\uE007');
  await session.waitFor(
    () => js(session, 'return document.querySelector("input[data-test=split-sec]").value').then((v) => v === '2'),
    'the typed minutes and seconds to read as 2 seconds',
  );
  await dropFiles(session, [clip]);
  await waitRows(1);
  const label = await box(session, '[data-test=split-sec-label]');
  await click(session, '[data-test=start]');
  await waitShown(session, '[data-test=stop]');
  const share = await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=row-share]")?.textContent.trim() ?? null'),
    'the row to show its share',
  );
  assert.match(share, /^\d{1,3}%$/);
  // The widest the bar gets: the queue's time left beside 停止.
  await waitShown(session, '[data-test=queue-eta]');
  const busyLabel = await box(session, '[data-test=split-sec-label]');
  assert.equal(busyLabel.height, label.height, 'the label stays on one line');
  assert.equal(busyLabel.text, '分割间隔：');
  const modes = await js(session, `return Array.from(document.querySelectorAll('[data-test=split-mode] .el-radio-button'))
    .map((b) => { const r = b.getBoundingClientRect(); return { top: Math.round(r.top), checked: b.classList.contains('is-active') }; })`);
  assert.equal(modes.length, 2);
  assert.equal(modes[0].top, modes[1].top, 'the mode switch stays side by side');
  assert.equal(modes.filter((m) => m.checked).length, 1, 'and shows its mode');
  const bar = await box(session, '[data-test=batch-bar]');
  const stop = await box(session, '[data-test=stop]');
  // Inside the bar's padding.
  assert.ok(stop.x + stop.width <= bar.x + bar.width - 20, `停止 stays inside the bar (${JSON.stringify([stop, bar])})`);
  await capture(session, 'pages-split-busy');
  await click(session, '[data-test=stop]');
  await session.waitFor(
    () => js(session, 'return !document.querySelector("[data-test=stop]")'),
    'the run to stop',
  );
  await session.waitFor(() => readdirSync(dir).join() === 'long.mp4', 'only the source to stay');
});

test('the home panel describes a dropped 1280 by 720 H.264 clip', async () => {
  const dir = folder('info');
  const clip = makeClip(join(dir, 'wide.mp4'), { size: '1280x720', rate: 5, duration: 3 });
  await goto(session, '/dashboard/home', 'page-home');
  await waitShown(session, '[data-test=info-empty]');
  await dropFiles(session, [clip]);
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=info-resolution]")?.textContent.trim()')
      .then((t) => t === '1280×720'),
    'the resolution of the clip',
  );
  await waitShown(session, '[data-test=info-chapters]');
  const info = await js(session, `const t = (k) => document.querySelector('[data-test=' + k + ']')?.textContent.trim();
    return { filename: t('info-filename'), format: t('info-format'), codec: t('info-codec'),
      aspect: t('info-aspect'), duration: t('info-duration'), samplerate: t('info-samplerate'),
      bitrate: t('info-bitrate'), size: t('info-size'), framerate: t('info-framerate'),
      audio: t('info-audio-codec'), channels: t('info-channels'), tracks: t('info-audio-tracks'),
      subtitles: t('info-subtitles'), chapters: t('info-chapters') };`);
  assert.equal(info.filename, 'wide.mp4');
  assert.equal(info.format, 'MP4');
  assert.equal(info.codec, 'H.264');
  assert.equal(info.aspect, '16:9');
  assert.equal(info.duration, '00:00:03');
  assert.equal(info.samplerate, '44.1 kHz');
  assert.match(info.bitrate, /^\d+ kb\/s$/);
  assert.equal(info.framerate, '5 fps');
  assert.match(info.size, /^\d+(\.\d+)? (Bytes|KB|MB)$/);
  assert.equal(info.audio, 'AAC');
  assert.equal(info.channels, '1 声道（单声道）');
  assert.equal(info.tracks, '1 条');
  assert.equal(info.subtitles, '无');
  assert.equal(info.chapters, '无');
  // The picture's own bitrate, as the tool tells it for the stream.
  const stream = JSON.parse(spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=bit_rate',
    '-of', 'json', clip]).stdout).streams[0];
  assert.ok(Math.abs(Number(info.bitrate.split(' ')[0]) - Number(stream.bit_rate) / 1000) <= 1,
    `${info.bitrate} is the picture's ${stream.bit_rate} b/s`);
  const cells = await js(session, `return Array.from(document.querySelectorAll('[data-test=info-list] .el-descriptions__label'))
    .map((el) => el.textContent.trim())`);
  assert.deepEqual(cells, ['格式', '视频编码', '分辨率', '帧率', '比特率', '时长', '文件大小', '音频编码', '声道', '音频采样',
    '音频比特率', '章节', '音轨', '字幕']);
  const tile = await box(session, '[data-test=video-tile]');
  assert.deepEqual([tile.width, tile.height], [285, 160]);
  await capture(session, 'pages-home-info');
});

test('the home panel lists a film\'s sound tracks and subtitles with their languages and titles, and counts its chapters', async () => {
  const dir = folder('info-film');
  writeFileSync(join(dir, 'film.srt'), '1\n00:00:00,000 --> 00:00:01,000\n你好\n');
  writeFileSync(join(dir, 'film.chapters'), ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=一\n'
    + '[CHAPTER]\nTIMEBASE=1/1000\nSTART=1000\nEND=2000\ntitle=二\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=3000\ntitle=三\n');
  const film = join(dir, 'film.mkv');
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=3',
    '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=3',
    '-f', 'lavfi', '-i', 'sine=frequency=660:sample_rate=48000:duration=3',
    '-i', join(dir, 'film.srt'), '-i', join(dir, 'film.chapters'),
    '-map', '0', '-map', '1', '-map', '2', '-map', '3', '-map_chapters', '4',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-ac:a:0', '2', '-ac:a:1', '6', '-c:s', 'srt',
    '-metadata:s:a:0', 'language=chi', '-metadata:s:a:0', 'title=国语', '-metadata:s:a:1', 'language=eng',
    '-metadata:s:a:1', 'title=English', '-metadata:s:s:0', 'language=chi',
    '-disposition:a:0', 'default', '-disposition:a:1', '0', film]);
  assert.equal(made.status, 0, String(made.stderr));
  await goto(session, '/dashboard/home', 'page-home');
  await dropFiles(session, [film]);
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=info-chapters]")?.textContent.trim()').then((t) => t === '3 个'),
    'the chapters of the film',
  );
  const lines = (key) => js(session, `return Array.from(document.querySelectorAll('[data-test=info-' + arguments[0] + '-lines] li'))
    .map((li) => li.textContent.trim())`, [key]);
  assert.deepEqual(await lines('audio-tracks'), ['1. AAC 2 声道（立体声） 中文 “国语” 默认', '2. AAC 6 声道（5.1） 英语 “English”']);
  assert.deepEqual(await lines('subtitles'), ['1. SRT 中文']);
  const t = (k) => js(session, 'return document.querySelector("[data-test=" + arguments[0] + "]")?.textContent.trim()', [k]);
  assert.equal(await t('info-format'), 'MKV');
  assert.equal(await t('info-resolution'), '320×180');
  assert.equal(await t('info-channels'), '2 声道（立体声）');
  assert.equal(await t('info-samplerate'), '48 kHz');
  assert.equal(await t('info-audio-tracks'), '2 条');
  assert.equal(await t('info-subtitles'), '1 条');
  await capture(session, 'pages-home-info-film');
});

test('an unknown path shows the not-found page, in Chinese and with "lang" "en" in English', async () => {
  await js(session, 'localStorage.removeItem("lang"); location.hash = "#/no/such/page"; return 1;');
  await waitShown(session, '[data-test=page-404]');
  assert.equal(await js(session, 'return location.hash'), '#/404');
  assert.equal((await texts(session, '[data-test=not-found-text]'))[0], '抱歉，您访问的页面不存在。');
  assert.equal((await texts(session, '[data-test=go-home]'))[0], '返回首页');
  const picture = await js(session, `const img = document.querySelector('[data-test=page-404] img');
    return [new URL(img.src).pathname, img.getBoundingClientRect().width, img.complete && img.naturalWidth > 0];`);
  assert.deepEqual(picture, ['/404.svg', 350, true]);
  await session.waitFor(() => js(session, 'return document.title').then((t) => t === '澄影视频工具箱 - 404'), 'the 404 title');
  // Outside the layout: no menu, no header.
  assert.equal(await js(session, 'return !!document.querySelector("[data-test=menu], [data-test=app-header]")'), false);
  await capture(session, 'pages-404-zh');

  await js(session, 'localStorage.setItem("lang", "en"); location.hash = "#/still/nothing"; location.reload(); return 1;');
  await session.waitFor(
    () => js(session, 'return document.readyState === "complete" && document.documentElement.lang === "en" && !!document.querySelector("[data-test=not-found-text]")'),
    'the English page after the reload',
  );
  assert.equal((await texts(session, '[data-test=not-found-text]'))[0], 'Sorry, the page you visited does not exist.');
  assert.equal((await texts(session, '[data-test=go-home]'))[0], 'Return to home');
  await capture(session, 'pages-404-en');

  // The button leads home, where the pages speak the same language.
  await click(session, '[data-test=go-home]');
  await waitShown(session, '[data-test=page-home]');
  assert.equal(await js(session, 'return location.hash'), '#/dashboard/home');
  assert.equal((await texts(session, '[data-test=menu-Home]'))[0], 'Home');
  await js(session, 'localStorage.removeItem("lang"); return 1;');
});
