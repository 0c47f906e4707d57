// A long list kept across a restart: the page's local storage holds about
// five megabytes for the whole window, and the rows' stills alone would
// outgrow it. The list is saved whole without them, and the rows shown after
// the restart get their stills back from the files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { linkSync } from 'node:fs';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import {
  capture, dropFiles, goto, js, keptWindowEnv, makeClip, removeFolder, rows, subFolder, tempFolder, waitShown,
} from './lib/pages.mjs';

let session;
let work;
let env;

before(async () => {
  work = tempFolder();
  env = keptWindowEnv(work, { gpu: false, current_path: work, split_sec: 3600 });
  session = await Session.start({ env });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

const FILES = 200;
const STORAGE_BYTES = 5 * 1024 * 1024;

const shownCount = () => js(session, 'return Number(document.querySelector("[data-test=file-list]")?.dataset.count ?? 0)');
const savedQueue = () => js(session, 'return localStorage.getItem("queue-transcode")');
// The still each row in view shows, as its cell's background.
const stillsInView = () =>
  js(session, `return Array.from(document.querySelectorAll('[data-test=file-list] .batch-list__thumb'))
    .map((el) => el.style.backgroundImage)`);

test('a list whose stills outgrow the storage is saved whole, and its stills come back after a restart', async () => {
  const clips = subFolder(work, 'clips');
  // A grainy picture, as filmed ones are, makes a still of a few tens of
  // kilobytes; the other files are links to the same clip.
  const first = join(clips, 'clip 000.mp4');
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
    '-i', 'testsrc2=size=1280x720:rate=25:duration=1.5,noise=alls=30:allf=t',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-crf', '30', '-g', '25', '-pix_fmt', 'yuv420p', first,
  ]);
  const paths = [first];
  for (let i = 1; i < FILES; i++) {
    const path = join(clips, `clip ${String(i).padStart(3, '0')}.mp4`);
    linkSync(first, path);
    paths.push(path);
  }
  await goto(session, '/video/transcode', 'page-transcode');
  await dropFiles(session, paths);
  await session.waitFor(async () => (await shownCount()) === FILES || null, `all ${FILES} rows`, 120000);
  const [still] = await stillsInView();
  assert.match(still, /^url\("?data:image\/jpeg;base64,/);
  // The fixture is what the storage cannot hold: every row carries a still this big.
  assert.ok(still.length * FILES > STORAGE_BYTES, `a still of ${still.length} characters`);

  // Saved after the last row came, whole, and without stills.
  const saved = await session.waitFor(async () => {
    const text = await savedQueue();
    return text && JSON.parse(text).rows.length === FILES ? text : null;
  }, `the saved list to hold all ${FILES} rows`, 20000);
  assert.ok(!saved.includes('data:image'), 'no still is saved');
  // Each row keeps its file's facts (every stream, so the plan shows after a
  // restart without reading the file again): a thousand rows take at most a
  // third of the storage, which leaves room for the other lists and settings.
  const perThousand = (saved.length / FILES) * 1000;
  assert.ok(perThousand < STORAGE_BYTES / 3, `the saved list is ${saved.length} characters for ${FILES} rows`);

  await session.stop();
  session = await Session.start({ env });
  await waitShown(session, '[data-test=page-home]');
  await goto(session, '/video/transcode', 'page-transcode');
  assert.equal(await shownCount(), FILES);
  // Every row in view gets its still again.
  const back = await session.waitFor(async () => {
    const stills = await stillsInView();
    return stills.length > 0 && stills.every((s) => /^url\("?data:image\/jpeg;base64,/.test(s)) ? stills : null;
  }, 'the rows in view to show their stills', 30000);
  assert.ok(back.length >= 5, `${back.length} rows in view`);
  await capture(session, 'saved-list-restarted');
  // Still not saved, after they came back.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.ok(!(await savedQueue()).includes('data:image'));
});

test('a window started over garbage in its storage shows empty lists that work and are saved', async () => {
  // A window of its own, whose storage holds only what this test puts there.
  const own = subFolder(work, 'garbage');
  const ownEnv = keptWindowEnv(own, { gpu: false, current_path: own, split_sec: 3600 });
  await session.stop();
  session = await Session.start({ env: ownEnv });
  await waitShown(session, '[data-test=page-home]');
  const garbage = {
    'queue-transcode': '{"rows":"x"}',
    'queue-split': '[null]',
    'queue-merge': 'not json',
    layout: '{"isDark":"x","primaryColor":4}',
  };
  await js(session, 'for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v); return 1;', [garbage]);
  await session.stop();
  session = await Session.start({ env: ownEnv });
  await waitShown(session, '[data-test=page-home]');

  for (const [route, hook] of [['/video/split', 'page-split'], ['/video/merges', 'page-merge'], ['/video/transcode', 'page-transcode']]) {
    await goto(session, route, hook);
    await waitShown(session, '[data-test=empty]');
    assert.equal(await shownCount(), 0, route);
  }
  // Each stored value was replaced by a clean one.
  const stored = await js(session, 'return Object.fromEntries(Object.keys(arguments[0]).map((k) => [k, localStorage.getItem(k)]))', [garbage]);
  for (const key of ['queue-transcode', 'queue-split', 'queue-merge']) {
    assert.deepEqual(JSON.parse(stored[key]).rows, [], key);
  }
  assert.equal(JSON.parse(stored.layout).isDark, true);

  // The list works and is saved.
  const clip = makeClip(join(own, 'clip.mp4'), { duration: 2 });
  await dropFiles(session, [clip]);
  await session.waitFor(async () => (await rows(session)).some((r) => r.filepath === clip), 'the dropped row');
  await session.waitFor(async () => {
    const text = await savedQueue();
    return text && JSON.parse(text).rows.some((r) => r.filepath === clip);
  }, 'the saved list to hold the row');
  await capture(session, 'saved-list-over-garbage');
  await session.stop();
  session = await Session.start({ env: ownEnv });
  await waitShown(session, '[data-test=page-home]');
  await goto(session, '/video/transcode', 'page-transcode');
  await session.waitFor(async () => (await rows(session)).some((r) => r.filepath === clip), 'the row after a restart');
});
