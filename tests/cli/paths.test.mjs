// Any folder and any name, through the verbs with the real tool: a RAM disk
// gets the same free names, checks and cleaning as any folder, files of the
// user's that look like work files stay, a name without an extension in a
// folder whose name holds a dot is named after the file, and names holding
// "%" convert, split and cut under their own names.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.VIDEOTOOLS_BINARY;
const folders = [];
let clip;

// A new folder under base, removed after the tests.
function folderIn(base) {
  const folder = mkdtempSync(join(base, 'vt-paths-'));
  folders.push(folder);
  return folder;
}

before(() => {
  assert.ok(binary, 'VIDEOTOOLS_BINARY names the built program');
  clip = join(folderIn(tmpdir()), 'clip.mp4');
  const made = spawnSync('ffmpeg', [
    '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=5',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=5',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip,
  ]);
  assert.equal(made.status, 0, String(made.stderr));
});

after(() => folders.forEach((folder) => rmSync(folder, { recursive: true, force: true })));

// Runs a verb with --json in folder: {status, events, stderr}.
function verb(words, folder) {
  const done = spawnSync(binary, [...words, '--json'], {
    cwd: folder, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 120000,
  });
  const events = done.stdout.trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));
  return { status: done.status, events, stderr: done.stderr };
}

// The outputs of a verb that must have succeeded.
function outputsOf(ran) {
  assert.equal(ran.status, 0, ran.stderr);
  const done = ran.events.filter((e) => e.event === 'done');
  assert.equal(done.length, 1, JSON.stringify(ran.events));
  return done[0].outputs;
}

// Seconds of a file's picture; the file decodes through without complaint.
function decodedSeconds(path) {
  const decoded = spawnSync('ffmpeg', ['-v', 'error', '-xerror', '-i', path, '-f', 'null', '-'], { encoding: 'utf8' });
  assert.equal(decoded.status, 0, `${path} decodes: ${decoded.stderr}`);
  assert.equal(decoded.stderr.trim(), '', `${path} decodes without complaint`);
  const read = spawnSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path],
    { encoding: 'utf8' });
  return Number(read.stdout.trim());
}

const workNames = (folder) => readdirSync(folder).filter((name) => name.startsWith('.vt-'));

// A pid no process has: one that has just ended.
const endedPid = () => spawnSync('true').pid;

test('a RAM disk keeps the user\'s files, takes free names and leaves no work file', (t) => {
  if (!existsSync('/dev/shm')) return t.skip('no RAM disk at /dev/shm');
  const folder = folderIn('/dev/shm');
  cpSync(clip, join(folder, 'a.mp4'));
  writeFileSync(join(folder, 'a.mkv'), 'the user\'s a.mkv');
  writeFileSync(join(folder, 'a_分割_000.mp4'), 'the user\'s piece');

  const converted = outputsOf(verb(['convert', 'a.mp4', '--to', 'mkv'], folder));
  assert.deepEqual(converted, [join(folder, 'a (2).mkv')]);
  assert.ok(Math.abs(decodedSeconds(converted[0]) - 5) < 0.1);

  const pieces = outputsOf(verb(['split', 'a.mp4', '--every', '2', '--fast'], folder));
  assert.deepEqual(pieces, [0, 1, 2].map((n) => join(folder, `a (2)_分割_00${n}.mp4`)));
  pieces.forEach((piece) => assert.ok(decodedSeconds(piece) > 0, piece));

  assert.equal(readFileSync(join(folder, 'a.mkv'), 'utf8'), 'the user\'s a.mkv');
  assert.equal(readFileSync(join(folder, 'a_分割_000.mp4'), 'utf8'), 'the user\'s piece');
  assert.deepEqual(workNames(folder), []);
});

test('files and folders of the user\'s named like work files stay beside a conversion', () => {
  const folder = folderIn(tmpdir());
  cpSync(clip, join(folder, 'b.mp4'));
  const users = ['.vt-123-abc.mkv', `.vt-${endedPid()}-abcdefgh.part.mkv`];
  for (const name of users) writeFileSync(join(folder, name), 'the user\'s');
  mkdirSync(join(folder, '.vt-1-x.pieces'));
  writeFileSync(join(folder, '.vt-1-x.pieces', 'a_000.mp4'), 'the user\'s');

  assert.deepEqual(outputsOf(verb(['convert', 'b.mp4', '--to', 'mkv'], folder)), [join(folder, 'b.mkv')]);
  for (const name of users) assert.equal(readFileSync(join(folder, name), 'utf8'), 'the user\'s', name);
  assert.equal(readFileSync(join(folder, '.vt-1-x.pieces', 'a_000.mp4'), 'utf8'), 'the user\'s');
  assert.deepEqual(workNames(folder).sort(), [...users, '.vt-1-x.pieces'].sort());
});

test('a file without an extension in a folder whose name holds a dot is named after the file', () => {
  const parent = folderIn(tmpdir());
  const folder = join(parent, 'my.dir');
  mkdirSync(folder);
  cpSync(clip, join(folder, 'video'));
  assert.deepEqual(outputsOf(verb(['convert', 'my.dir/video', '--to', 'mkv'], parent)), [join(folder, 'video.mkv')]);
  assert.deepEqual(readdirSync(parent), ['my.dir'], 'nothing written beside the folder');
  assert.ok(Math.abs(decodedSeconds(join(folder, 'video.mkv')) - 5) < 0.1);
});

test('names holding "%" convert, split and cut under their own names', async (t) => {
  for (const stem of ['a%d', '100%', '%s %%']) {
    await t.test(stem, () => {
      const folder = folderIn(tmpdir());
      cpSync(clip, join(folder, `${stem}.mp4`));
      const source = `${stem}.mp4`;
      const at = (name) => join(folder, name);

      const converted = outputsOf(verb(['convert', source, '--to', 'mkv'], folder));
      assert.deepEqual(converted, [at(`${stem}.mkv`)]);
      assert.ok(Math.abs(decodedSeconds(converted[0]) - 5) < 0.1);

      const exact = outputsOf(verb(['split', source, '--every', '2'], folder));
      assert.deepEqual(exact, [0, 1, 2].map((n) => at(`${stem}_分割_00${n}.mp4`)));
      exact.forEach((piece, n) => assert.ok(Math.abs(decodedSeconds(piece) - [2, 2, 1][n]) < 0.1, piece));

      const fast = outputsOf(verb(['split', source, '--every', '2', '--fast'], folder));
      assert.deepEqual(fast, [0, 1, 2].map((n) => at(`${stem} (2)_分割_00${n}.mp4`)));

      const cut = outputsOf(verb(['cut', source, '--from', '1', '--to', '3'], folder));
      assert.deepEqual(cut, [at(`${stem}_截取_1-3.mp4`)]);
      assert.ok(Math.abs(decodedSeconds(cut[0]) - 2) < 0.1);
      assert.deepEqual(workNames(folder), []);
    });
  }
});
