// The merge page's check in the real window: what differs from the first
// file, a row moved by keyboard, a merge whose differing sound is re-encoded
// to fit and whose result lands beside the first file, and that folder opened.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { Session } from './lib/webdriver.mjs';
import {
  capture, clearRows, click, dropFiles, find, goto, js, probe, removeFolder, rows, tempFolder, waitToast, writeSettings, yyyymmdd,
} from './lib/pages.mjs';

let session;
let work;
let opened; // where the fake opener notes what it was asked to open

before(async () => {
  work = tempFolder();
  // "./" is the settings' default folder: beside the first file.
  const config = writeSettings(work, { gpu: false, current_path: './', split_sec: 3600 });
  const bin = join(work, 'bin');
  opened = join(work, 'opened.txt');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  session = await Session.start({ env: { XDG_CONFIG_HOME: config, PATH: `${bin}:${process.env.PATH}` } });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

// A 2-second clip with a 660 Hz tone at the given sample rate.
function toneClip(path, rate) {
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=25:duration=2',
    '-f', 'lavfi', '-i', `sine=frequency=660:sample_rate=${rate}:duration=2`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', path]);
  assert.equal(made.status, 0, String(made.stderr));
  return path;
}

const summary = () => js(session, 'return document.querySelector("[data-test=merge-summary]")?.textContent.trim() ?? null');
const cell = (filepath, key) => js(session, `
  const row = Array.from(document.querySelectorAll('[data-test=check-row]')).find((r) => r.dataset.filepath === arguments[0]);
  const el = row?.querySelector('[data-test=check-cell][data-key="' + arguments[1] + '"]');
  return el ? { text: el.textContent.trim(), differs: el.getAttribute('data-differs') === 'true' } : null;`, [filepath, key]);

test('the check names what differs, a row moved by keyboard changes the plan, and the merge lands beside the first file', async () => {
  const dir = join(work, 'episodes');
  mkdirSync(dir);
  const low = toneClip(join(dir, 'low.mp4'), 44100);
  const high = toneClip(join(dir, 'high.mp4'), 48000);
  await goto(session, '/video/merges', 'page-merge');
  await clearRows(session);
  await dropFiles(session, [low]);
  await session.waitFor(async () => (await rows(session)).length === 1, 'one row');
  await dropFiles(session, [high]);
  await session.waitFor(async () => (await rows(session)).length === 2, 'two rows');

  await session.waitFor(async () => (await summary()) === '可以合并，声音将转换：high.mp4（采样率不同）', 'the plan to name high.mp4');
  assert.deepEqual(await cell(high, 'sampleRate'), { text: '48000 Hz', differs: true });
  assert.deepEqual(await cell(low, 'sampleRate'), { text: '44100 Hz', differs: false });
  assert.equal((await cell(high, 'size')).differs, false);
  assert.equal(await js(session, 'return document.querySelector("[data-test=start]").textContent.trim()'), '开始合并');
  await capture(session, 'merge-check');

  // Up by keyboard: the button takes Enter like a click.
  const up = await js(session, `return Array.from(document.querySelectorAll('[data-test=row-move-up]'))
    .find((b) => b.dataset.filepath === arguments[0])`, [high]);
  const upId = Object.values(up)[0];
  await session.cmd('POST', `/element/${upId}/value`, { text: '\uE007' });
  await session.waitFor(async () => (await rows(session)).map((r) => r.filepath).join() === [high, low].join(), 'high.mp4 to come first');
  await session.waitFor(async () => (await summary()) === '可以合并，声音将转换：low.mp4（采样率不同）', 'the plan to follow the order');
  await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=save-hint]")?.textContent.trim()').then((t) => t === `保存到：${dir}`),
    'the folder the result will really go to',
  );

  const before = yyyymmdd();
  await click(session, '[data-test=start]');
  await waitToast(session, '合并成功', 60000);
  const names = readdirSync(dir).sort();
  const result = names.find((n) => n.startsWith('high_合并_'));
  assert.ok(result && [before, yyyymmdd()].some((d) => result === `high_合并_${d}.mp4`), names.join());
  assert.deepEqual(names.filter((n) => n !== result), ['high.mp4', 'low.mp4'], 'nothing else beside the videos');
  const merged = probe(join(dir, result));
  assert.ok(Math.abs(merged.duration - 4) < 0.15, `lasts ${merged.duration}`);
  const rate = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a:0', '-show_entries', 'stream=sample_rate', '-of', 'csv=p=0', join(dir, result)]);
  assert.equal(String(rate.stdout).trim(), '48000');

  // The result stays named on the page, its name a way to the file.
  const shownResult = await session.waitFor(
    () => js(session, 'return document.querySelector("[data-test=merge-result] [data-test=result-name]")?.title ?? null'),
    'the merge result on the page',
  );
  assert.equal(shownResult, join(dir, result));
  assert.equal(await js(session, 'return document.querySelector("[data-test=merge-result] [data-test=result-name]").textContent.trim()'), result);
  // Its label, the name and 打开文件夹 read as one line of one size.
  const sizes = await js(session, `return ['.merge-result__label', '[data-test=result-name]', '[data-test=show-in-folder]']
    .map((css) => getComputedStyle(document.querySelector('[data-test=merge-result] ' + css)).fontSize)`);
  assert.equal(new Set(sizes).size, 1, sizes.join());
  await capture(session, 'merge-result');

  await click(session, '[data-test=open-dir]');
  await session.waitFor(() => (existsSync(opened) ? readFileSync(opened, 'utf8').trim() === dir : false), `"${dir}" to be opened`);
});
