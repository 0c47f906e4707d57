// A desktop notice when work ends while the user looks elsewhere, in the real
// window: a stand-in notification server on a private session bus records the
// notices; clicking one brings the window back, and work that ends while the
// window is the active one gets the page's own toast only.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { nextLine, startBus, startBusService, stopChild, windowManager } from './lib/desktop.mjs';
import { programPid } from './lib/process.mjs';
import { Session } from './lib/webdriver.mjs';
import {
  capture, chooseFormatOfRow, clearRows, click, dropFiles, goto, makeClip, markToasts, removeFolder, rows, subFolder,
  tempFolder, waitToast,
} from './lib/pages.mjs';

let session;
let work;
let bus;
let notifier; // {child, lines}
let record; // the notices the stand-in was asked to show, a JSON line each
let pid;

const notices = () => (existsSync(record) ? readFileSync(record, 'utf8').trim().split('\n').filter(Boolean).map(JSON.parse) : []);
const focused = () => windowManager('focused', pid) === 'yes';

before(async () => {
  work = tempFolder();
  const configFolder = join(work, 'config');
  mkdirSync(join(configFolder, 'CyingVideoTools'), { recursive: true });
  writeFileSync(join(configFolder, 'CyingVideoTools', 'config.json'),
    JSON.stringify({ gpu: false, current_path: work }));
  record = join(work, 'notices.jsonl');
  bus = await startBus(subFolder(work, 'bus'));
  notifier = await startBusService('fake_notifier', bus, record);
  session = await Session.start({
    env: { XDG_CONFIG_HOME: configFolder, XDG_DATA_HOME: join(work, 'data'), DBUS_SESSION_BUS_ADDRESS: bus.address },
  });
  pid = programPid(session);
});

after(async () => {
  await session?.stop();
  await stopChild(notifier?.child);
  await stopChild(bus?.child);
  removeFolder(work);
});

// Converts the files to MKV on the conversion page and waits for the end toast.
// beforeStart runs once the rows are ready.
async function convert(paths, toast, beforeStart = () => {}) {
  await goto(session, '/video/transcode', 'page-transcode');
  await clearRows(session);
  await dropFiles(session, paths);
  const added = await session.waitFor(async () => {
    const list = await rows(session);
    return list.length === paths.length ? list : null;
  }, `${paths.length} rows`);
  for (const row of added) await chooseFormatOfRow(session, row.id, 'mkv');
  beforeStart();
  await markToasts(session);
  await click(session, '[data-test=start]');
  return waitToast(session, toast, 30000);
}

test('a queue that ends while the user looks elsewhere is noticed with its counts; the click brings the window back', async () => {
  const dir = subFolder(work, 'away');
  const good = makeClip(join(dir, 'good.mp4'), { duration: 2 });
  const gone = makeClip(join(dir, 'gone.mp4'), { duration: 2 });

  windowManager('unfocus');
  await session.waitFor(() => !focused(), 'the window to lose the focus');
  // One file is removed after it was added, so one job fails.
  await convert([good, gone], '1 个完成，1 个失败', () => rmSync(gone));
  const [notice] = await session.waitFor(() => (notices().length > 0 ? notices() : null), 'a notice');
  assert.equal(notice.summary, '转换结束');
  assert.equal(notice.body, '1 个完成，1 个失败');
  assert.equal(notice.app, '澄影视频工具箱');
  assert.equal(notice.desktop_entry, 'live.cying.videotools');
  assert.deepEqual(notice.actions.slice(0, 1), ['default']);
  await capture(session, 'notice-sent-while-away');

  // Another program's notice being clicked does nothing to the window.
  notifier.child.stdin.write(`click ${notice.id + 100}\n`);
  assert.equal(await nextLine(notifier.lines, 'the notifier'), `clicked ${notice.id + 100}`);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(focused(), false, 'a notice of another program left the window alone');

  notifier.child.stdin.write(`click ${notice.id}\n`);
  assert.equal(await nextLine(notifier.lines, 'the notifier'), `clicked ${notice.id}`);
  await session.waitFor(() => focused(), 'the window to come back with the focus');
});

test('work that ends in the active window gets the toast and no notice', async () => {
  windowManager('focus', pid);
  await session.waitFor(() => focused(), 'the window to have the focus');
  const before = notices().length;
  const clip = makeClip(join(subFolder(work, 'here'), 'here.mp4'), { duration: 2 });
  await convert([clip], '转换已经全部完成');
  // The page asks the shell when it shows the toast; give a notice time to arrive.
  await new Promise((resolve) => setTimeout(resolve, 1000));
  assert.equal(notices().length, before);
});
