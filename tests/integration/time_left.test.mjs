// The time left the batch pages show, against real runs at a fixed pace:
// three conversions to MP3 of clips read at their own rate (-re), one after
// another through the program's command-line mode, followed by the pages'
// own queue logic the way the page follows them. The long run's estimate at
// 10, 50 and 90 % and the short runs' at half way must lie within a quarter of
// the time really left, and the queue's range must hold the real end whenever
// it is shown. (Near the end of a short run the little time left is mostly the
// check of the result, whose length varies by a few tenths of a second.)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { addRecords, applyProgress, createQueueState, startQueue } from '../../web/src/lib/queue.js';
import { parseProgressText } from '../../web/src/lib/progress.js';

const binary = process.env.VIDEOTOOLS_BINARY;
// [name, seconds, the shares of the run at which its estimate is compared]
const CLIPS = [['a', 30, [0.1, 0.5, 0.9]], ['b', 8, [0.5]], ['c', 10, [0.5]]];
let dir;

before(() => {
  assert.ok(binary, 'VIDEOTOOLS_BINARY names the built program');
  dir = mkdtempSync(join(tmpdir(), 'time-left-'));
  for (const [name, seconds] of CLIPS) {
    const made = spawnSync('ffmpeg', [
      '-v', 'error', '-y',
      '-f', 'lavfi', '-i', `testsrc=size=64x48:rate=10:duration=${seconds}`,
      '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
      '-c:v', 'libx264', '-preset', 'ultrafast', '-c:a', 'aac', '-shortest', join(dir, `${name}.mp4`),
    ]);
    assert.equal(made.status, 0, String(made.stderr));
  }
});

after(() => rmSync(dir, { recursive: true, force: true }));

// Runs one job through the command-line mode; calls onText(text, ms) for each
// progress text as it comes. Resolves once the program has ended.
function runJob(id, input, onText) {
  const args = ['-hide_banner', '-y', '-re', '-i', input, '-vn', '-acodec', 'libmp3lame', '-progress', 'pipe:1',
    input.replace(/\.mp4$/, '.mp3')];
  const child = spawn(binary, ['--call', 'run_ffmpeg', id, JSON.stringify(args)], { stdio: ['ignore', 'pipe', 'ignore'] });
  let pending = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    for (let end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const line = pending.slice(0, end);
      pending = pending.slice(end + 1);
      const now = Date.now();
      if (!line.startsWith('{"event"')) continue;
      const event = JSON.parse(line);
      const record = JSON.parse(event.payload);
      if (record.obj === 'FFmpegProgress') onText(record.args, now);
    }
  });
  return new Promise((resolve) => child.on('close', resolve));
}

test('estimates hold within a quarter at 10, 50 and 90 % and the queue\'s range holds its end', async () => {
  const state = createQueueState();
  addRecords(state, CLIPS.map(([name, seconds]) => ({ id: name, filepath: join(dir, `${name}.mp4`), duration: seconds })));
  const seen = [];
  const ends = {};
  let runs = [];
  const run = (job) => {
    runs.push(runJob(job.id, job.filepath, (text, now) => {
      const result = applyProgress(state, text, now);
      const progress = parseProgressText(text);
      if (progress?.done) ends[progress.id] = now;
      const row = state.rows.find((r) => r.id === progress?.id);
      seen.push({ at: now, id: progress?.id, progress, eta: row?.data.eta ?? null, range: state.queueEta });
      if (result.kind === 'finished' && result.next) run(result.next);
    }));
  };
  run(startQueue(state, (row) => ({ id: row.id, filepath: row.filepath }), Date.now()));
  while (runs.length > 0) {
    const waiting = runs;
    runs = [];
    await Promise.all(waiting);
  }
  assert.deepEqual(Object.keys(ends).sort(), ['a', 'b', 'c'], 'every run reported its success');
  const queueEnd = Math.max(...Object.values(ends));

  for (const [id, , shares] of CLIPS) {
    const blocks = seen.filter((s) => s.id === id && s.progress && !s.progress.done);
    assert.ok(blocks.length >= 10, `${id}: progress every half second`);
    assert.deepEqual(blocks.slice(0, 2).map((s) => s.eta), [null, null], `${id}: nothing before a rate is measured`);
    assert.ok(blocks[2].eta !== null, `${id}: an estimate from the third block`);
    for (const share of shares) {
      const at = blocks.find((s) => s.progress.position / s.progress.length >= share);
      const real = (ends[id] - at.at) / 1000;
      assert.ok(at.eta !== null, `${id} at ${share * 100} %: an estimate`);
      assert.ok(Math.abs(at.eta / real - 1) <= 0.25,
        `${id} at ${share * 100} %: ${at.eta.toFixed(2)} s estimated, ${real.toFixed(2)} s really left`);
    }
  }

  const shown = seen.filter((s) => s.range !== null);
  const firstBlocks = seen.filter((s) => s.id === 'a' && !s.progress.done);
  assert.ok(firstBlocks.slice(2).every((s) => s.range !== null), 'the range shows once the first run has a rate');
  for (const s of shown) {
    const real = (queueEnd - s.at) / 1000;
    assert.ok(s.range.low <= real && real <= s.range.high,
      `${real.toFixed(2)} s left, range ${s.range.low.toFixed(2)}–${s.range.high.toFixed(2)}`);
  }
});
