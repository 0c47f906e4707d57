// Each conversion's plan, as the conversion page shows it in the file's row,
// told before the job starts: a "plan" event in --json, a line in plain
// output and on a terminal. Through the real program and the real tool.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.VIDEOTOOLS_BINARY;
let dir;

before(() => {
  assert.ok(binary, 'VIDEOTOOLS_BINARY names the built program');
  dir = mkdtempSync(join(tmpdir(), 'plan-'));
  writeFileSync(join(dir, 'film.srt'), '1\n00:00:00,500 --> 00:00:01,500\nHello\n');
  // Two sound tracks and a text subtitle.
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y',
    '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=2',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2', '-f', 'lavfi', '-i', 'sine=frequency=660:duration=2',
    '-i', join(dir, 'film.srt'), '-map', '0', '-map', '1', '-map', '2', '-map', '3',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-c:s', 'srt',
    join(dir, 'film.mkv')], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
});

after(() => rmSync(dir, { recursive: true, force: true }));

function run(args, env = {}) {
  const done = spawnSync(binary, args, {
    cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', ...env }, timeout: 120000,
  });
  return { status: done.status, stdout: done.stdout, stderr: done.stderr };
}

const jsonLines = (text) => text.trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));

test('--json: the plan event comes before the start, with the row\'s text', () => {
  const ran = run(['convert', 'film.mkv', '--to', 'wmv', '--json']);
  assert.equal(ran.status, 0, ran.stderr);
  const events = jsonLines(ran.stdout);
  assert.deepEqual(events.slice(0, 2), [
    { event: 'plan', file: 'film.mkv', text: '2 sound tracks: Needs re-encoding; WMV cannot hold subtitles; 1 subtitle will not be kept' },
    { event: 'start', file: 'film.mkv' },
  ]);
  assert.equal(events.filter((e) => e.event === 'plan').length, 1);
});

test('plain output and the terminal say the plan in a line before the job\'s progress', () => {
  const plain = run(['convert', 'film.mkv', '--to', 'mp4']);
  assert.equal(plain.status, 0, plain.stderr);
  const lines = plain.stdout.trim().split('\n');
  // The builders speak the verbs' language: English in this locale.
  assert.equal(lines[0], 'plan: film.mkv: 2 sound tracks, 1 subtitle: Lossless; 1 subtitle will be converted to mov_text');
  assert.match(lines.at(-1), /^done: film\.mkv -> /);

  const chinese = run(['convert', 'film.mkv', '--to', 'mov'], { LANG: 'zh_CN.UTF-8' });
  assert.equal(chinese.status, 0, chinese.stderr);
  assert.equal(chinese.stdout.split('\n')[0], '计划：film.mkv：2 条音轨、1 条字幕：无损；1 条字幕将转为 mov_text 格式');

  const shown = spawnSync('script', ['-qfec', `${binary} convert film.mkv --to flv`, '/dev/null'],
    { cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 120000 });
  assert.equal(shown.status, 0, shown.stdout);
  assert.match(shown.stdout, /plan: film\.mkv: Lossless; FLV holds only one sound track; 1 other sound track will not be kept; FLV cannot hold subtitles; 1 subtitle will not be kept\r?\n/);
  assert.ok(shown.stdout.indexOf('plan: film.mkv') < shown.stdout.indexOf('done: film.mkv'));
});
