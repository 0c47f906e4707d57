// A page of many files: 1000 small clips dropped on the conversion page of
// the real window under Xvfb, driven through WebDriver as the end-to-end tests
// drive it. Prints, from one run, each figure beside its goal: the time until
// the first row shows (goal: within a second), the time until all 1000 show
// beside the time the last of their records reached the page (goal: the rows
// follow the records as they come), and the frame rate while the list scrolls
// beside the window's frame rate while nothing happens (goal: the same).
// Times are the page's own clock, from the drop to the frame that shows it.
import { copyFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session } from '../tests/e2e/lib/webdriver.mjs';
import { goto, js, makeClip, removeFolder, subFolder, tempFolder, writeSettings } from '../tests/e2e/lib/pages.mjs';

const FILES = Number(process.env.FILES || 1000);
const SCROLL_SECONDS = 4;

const work = tempFolder('videotools-bench-');
let session;
let idle;
try {
  const clips = subFolder(work, 'clips');
  const first = makeClip(join(clips, 'clip 0000.mp4'));
  const paths = [first];
  for (let i = 1; i < FILES; i++) {
    const path = join(clips, `clip ${String(i).padStart(4, '0')}.mp4`);
    copyFileSync(first, path);
    paths.push(path);
  }
  const config = writeSettings(work, { gpu: false, current_path: work, split_sec: 3600 });
  session = await Session.start({ env: { XDG_CONFIG_HOME: config } });
  await goto(session, '/video/transcode', 'page-transcode');

  // The window's own frame rate with nothing to do: the ceiling of scrolling.
  idle = await frameRate(false);

  // The drop, as the shell delivers it, and the frames after it.
  await js(session, `
    const paths = arguments[0];
    const bench = (window.__bench = { records: [], first: null, all: null });
    window.__SHELL__.listen('message', (payload) => {
      const message = JSON.parse(payload);
      if (message.obj === 'AddSelectFile') bench.records.push({ at: performance.now(), count: JSON.parse(message.args).length });
    });
    const count = () => Number(document.querySelector('[data-test=file-list]')?.dataset.count ?? 0);
    const start = performance.now();
    const frame = (now) => {
      if (bench.first === null && document.querySelector('[data-test=row]')) bench.first = now - start;
      if (count() >= paths.length) bench.all = now - start;
      else requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
    bench.start = start;
    window.__SHELL__.__emit('file-drop', JSON.stringify(paths));
    return 1;`, [paths]);
  // A page that has not shown them all by the limit is reported as it stands.
  const limit = Number(process.env.LIMIT_MINUTES || 10) * 60 * 1000;
  const taken = await session
    .waitFor(() => js(session, 'return window.__bench.all === null ? null : window.__bench'), `all ${FILES} rows`, limit)
    .catch(() => js(session, 'return { ...window.__bench, shown: Number(document.querySelector("[data-test=file-list]")?.dataset.count ?? 0) }'));
  const records = taken.records.reduce((sum, piece) => sum + piece.count, 0);
  const lastRecords = taken.records.length ? taken.records.at(-1).at - taken.start : NaN;

  if (taken.all === null) {
    console.log(`${FILES} clips dropped on the conversion page (Xvfb); load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
    console.log(`first row        ${taken.first === null ? 'none' : `${Math.round(taken.first)} ms`}; goal: within 1000 ms`);
    console.log(`all rows         not within ${limit / 60000} min: ${taken.shown} rows shown, ${records} records received, the last at ${Math.round(lastRecords)} ms`);
    process.exitCode = 1;
  } else {
    if (records !== FILES) throw new Error(`the page received ${records} records instead of ${FILES}`);
    await report(taken, records, lastRecords);
  }
} finally {
  await session?.stop();
  removeFolder(work);
}

async function report(taken, records, lastRecords) {
  const scrolling = await frameRate(true);
  const load = readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
  const ms = (value) => `${Math.round(value)} ms`;
  const fps = (rate) => `${rate.fps.toFixed(1)} fps (longest frame ${ms(rate.longest)})`;
  console.log(`${FILES} clips dropped on the conversion page (Xvfb); load ${load}`);
  console.log(`first row        ${ms(taken.first).padEnd(34)} goal: within 1000 ms`);
  console.log(`all rows         ${ms(taken.all).padEnd(34)} goal: as the records come, the last at ${ms(lastRecords)} (${taken.records.length} pieces)`);
  console.log(`scrolling        ${fps(scrolling).padEnd(34)} goal: the idle rate, ${fps(idle)}`);
}

// Frames per second over a few seconds of animation frames, scrolling the
// file list down and up again by 40 pixels a frame or only watching, and the
// longest frame.
async function frameRate(scroll) {
  const result = await session.executeAsync(`
    const [scroll, seconds] = args;
    const list = document.querySelector('[data-test=file-list]');
    const scroller = [list, ...list.querySelectorAll('*')].find((el) => {
      const overflow = getComputedStyle(el).overflowY;
      return (overflow === 'auto' || overflow === 'scroll') && el.scrollHeight > el.clientHeight;
    });
    if (scroll && !scroller) throw new Error('the list does not scroll');
    let step = 40;
    return await new Promise((resolve) => {
      const times = [];
      const frame = (now) => {
        times.push(now);
        if (scroll) {
          if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1) step = -40;
          else if (scroller.scrollTop <= 0) step = 40;
          scroller.scrollTop += step;
        }
        if (now - times[0] < seconds * 1000) requestAnimationFrame(frame);
        else {
          let longest = 0;
          for (let i = 1; i < times.length; i++) longest = Math.max(longest, times[i] - times[i - 1]);
          resolve({ fps: ((times.length - 1) * 1000) / (now - times[0]), longest });
        }
      };
      requestAnimationFrame(frame);
    });`, [scroll, SCROLL_SECONDS]);
  if (!result.ok) throw new Error(result.error);
  return result.value;
}
