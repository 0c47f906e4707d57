// The window under hostile or heavy use: the page's content policy, who may
// use the bridge, the order of setting changes, and the program's memory over
// thousands of bridge calls.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import { removeFolder, tempFolder } from './lib/pages.mjs';
import { childPids, privateBytes, programPid } from './lib/process.mjs';

let session;
let work;
let config;

before(async () => {
  work = tempFolder();
  config = join(work, 'config');
  mkdirSync(config);
  // The memory test looks for memory kept per call. glibc gives threads that
  // meet in malloc arenas of their own, up to eight per core, and keeps them:
  // how many a burst opens depends on how busy the machine is, not on the
  // program. Two arenas are open after the warm-up whatever the load.
  session = await Session.start({ env: { XDG_CONFIG_HOME: config, MALLOC_ARENA_MAX: '2' } });
  // A burst of calls on a busy machine may take longer than the default 30 s.
  await session.cmd('POST', '/timeouts', { script: 300000 });
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

function decodeObj(reply) {
  const envelope = JSON.parse(reply);
  return JSON.parse(Buffer.from(envelope.data, 'base64').toString('utf8')).obj;
}

test('every page of the app scheme carries the content policy', async () => {
  const result = await session.executeAsync(`
    const out = {};
    for (const path of ['/index.html', '/index.js', '/style.css', '/logo.png']) {
      out[path] = (await fetch(path)).headers.get('content-security-policy');
    }
    return out;`);
  assert.ok(result.ok, result.error);
  for (const [path, policy] of Object.entries(result.value)) {
    assert.ok(policy, `${path} has no policy`);
    assert.match(policy, /script-src 'self'(;|$)/, path);
    assert.match(policy, /img-src 'self' https: data:/, path);
  }
});

test('a script from another origin or written into the page does not run', async () => {
  // A real server on the loopback that a foreign script would come from.
  let requests = 0;
  const server = createServer((request, response) => {
    requests += 1;
    response.writeHead(200, { 'Content-Type': 'text/javascript' });
    response.end('window.__foreignRan = true;');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = `http://127.0.0.1:${server.address().port}/foreign.js`;
  try {
    const result = await session.executeAsync(`
      const violations = [];
      document.addEventListener('securitypolicyviolation', (event) => {
        violations.push(event.violatedDirective + ' ' + event.blockedURI);
      });
      const foreign = document.createElement('script');
      const failed = new Promise((resolve) => {
        foreign.onerror = () => resolve('error');
        foreign.onload = () => resolve('loaded');
      });
      foreign.src = args[0];
      document.head.appendChild(foreign);
      const written = document.createElement('script');
      written.textContent = 'window.__inlineRan = true;';
      document.head.appendChild(written);
      let evaluated = 'no';
      try { evaluated = eval('"yes"'); } catch (error) { evaluated = 'refused'; }
      const outcome = await failed;
      await new Promise((r) => setTimeout(r, 300));
      return { outcome, violations, evaluated,
        foreignRan: window.__foreignRan === true, inlineRan: window.__inlineRan === true };`, [address]);
    assert.ok(result.ok, result.error);
    const { outcome, violations, evaluated, foreignRan, inlineRan } = result.value;
    assert.equal(foreignRan, false, 'the foreign script ran');
    assert.equal(inlineRan, false, 'a script written into the page ran');
    assert.equal(evaluated, 'refused');
    assert.equal(outcome, 'error');
    assert.ok(violations.some((v) => v.startsWith('script-src') && v.includes('127.0.0.1')), violations.join('; '));
    assert.equal(requests, 0, 'the foreign address was fetched');
  } finally {
    server.close();
  }
  // The app's own page and calls still work.
  assert.match(await session.call('version'), /"code":200/);
  assert.ok(await session.execute('return document.querySelectorAll("header, [data-test=content]").length > 0'));
});

test('the bridge answers only the app page\'s own bridge script', async () => {
  const result = await session.executeAsync(`
    const message = JSON.stringify({ op: 'invoke', cmd: 'api_gateway',
      args: { apiname: 'version', args: '', extadata: '' } });
    const attempt = (promise) => promise.then((value) => 'answered ' + value, (error) => 'refused ' + error.message);
    const direct = await attempt(window.webkit.messageHandlers.shell.postMessage(message));
    const guessed = await attempt(window.webkit.messageHandlers.shell.postMessage(
      JSON.stringify({ ...JSON.parse(message), token: '0123456789abcdef0123456789abcdef' })));
    const frame = document.createElement('iframe');
    document.body.appendChild(frame);
    const inner = frame.contentWindow;
    const fromFrame = await attempt(inner.webkit.messageHandlers.shell.postMessage(message));
    const frameHasShell = typeof inner.__SHELL__ !== 'undefined';
    frame.remove();
    const own = await window.__SHELL__.invoke('api_gateway', { apiname: 'version', args: '', extadata: '' });
    return { direct, guessed, fromFrame, frameHasShell, own };`);
  assert.ok(result.ok, result.error);
  assert.equal(result.value.direct, 'refused not allowed');
  assert.equal(result.value.guessed, 'refused not allowed');
  assert.equal(result.value.fromFrame, 'refused not allowed');
  assert.equal(result.value.frameHasShell, false);
  assert.match(result.value.own, /"code":200/);
});

test('settings sent in quick succession are stored in the order they were sent', async () => {
  for (const round of [1, 2, 3]) {
    const count = 150 + round;
    const result = await session.executeAsync(`
      const invoke = (apiname, value) =>
        window.__SHELL__.invoke('api_gateway', { apiname, args: value, extadata: '' });
      const sent = [];
      for (let value = 1; value <= args[0]; value += 1) {
        sent.push(invoke('setdefaultsplitsec', String(value)));
        if (value % 10 === 0) sent.push(invoke('getdefaultdirectory', ''));
      }
      await Promise.all(sent);
      return await invoke('getdefaultsplitsec', '');`, [count]);
    assert.ok(result.ok, result.error);
    assert.equal(decodeObj(result.value), String(count), `round ${round}`);
    const file = JSON.parse(readFileSync(join(config, 'CyingVideoTools', 'config.json'), 'utf8'));
    assert.equal(file.split_sec, count, `round ${round}`);
  }
});

test('the program\'s memory comes back after thousands of bridge calls and events', async () => {
  // Pictures are taken in without running the encoder, so a drop is quick and
  // its "AddSelectFile" event carries a few kilobytes.
  const pictures = join(work, 'pictures');
  mkdirSync(pictures);
  const first = join(pictures, 'picture-00.png');
  const made = spawnSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i',
    'color=c=red:s=16x16', '-frames:v', '1', first]);
  assert.equal(made.status, 0, String(made.stderr));
  const list = [first];
  for (let i = 1; i < 6; i += 1) {
    const copy = join(pictures, `${'picture-with-a-long-name-so-that-every-drop-event-is-a-few-kilobytes-'.repeat(3)}${i}.png`);
    copyFileSync(first, copy);
    list.push(copy);
  }
  const pid = programPid(session);

  // Replies of every kind: an answer, an unknown name, a drop with its event,
  // and a call the bridge refuses.
  const burst = async (total) => {
    const started = Date.now();
    let events = 0;
    for (let done = 0; done < total; done += 200) {
      const result = await session.executeAsync(`
        const [count, dropped] = args;
        const invoke = (apiname, value) =>
          window.__SHELL__.invoke('api_gateway', { apiname, args: value, extadata: '' });
        if (window.__dropEvents === undefined) {
          window.__dropEvents = 0;
          window.__SHELL__.listen('message', (payload) => {
            if (payload.startsWith('{"obj":"AddSelectFile"')) window.__dropEvents += 1;
          });
        }
        const first = window.__dropEvents;
        for (let i = 0; i < count; i += 40) {
          const batch = [];
          for (let j = i; j < i + 40; j += 1) {
            const kind = j % 4;
            batch.push(kind === 0 ? invoke('getdefaultsplitsec', '')
              : kind === 1 ? invoke('no-such-command', '')
              : kind === 2 ? invoke('drop_files', dropped)
              : window.__SHELL__.invoke('api_gateway', {}).catch(() => 'refused'));
          }
          await Promise.all(batch);
        }
        while (window.__dropEvents - first < count / 4) await new Promise((r) => setTimeout(r, 20));
        return window.__dropEvents - first;`, [200, JSON.stringify(list)]);
      assert.ok(result.ok, result.error);
      events += result.value;
    }
    assert.equal(events, total / 4, 'one "AddSelectFile" event per drop');
    console.log(`${total} calls in ${Date.now() - started} ms`);
  };
  // Measure the program at rest: the page has had every dropped file
  // described (no tool runs any more), and the window's JavaScript context for
  // bridge messages, let go after a second without use, is gone.
  const settle = async () => {
    const waited = Date.now();
    for (let quiet = 0; quiet < 10;) {
      quiet = childPids(pid, 'ffmpeg').length === 0 ? quiet + 1 : 0;
      await new Promise((r) => setTimeout(r, 100));
    }
    console.log(`the tool was done ${Date.now() - waited} ms after the burst`);
    await new Promise((r) => setTimeout(r, 3000));
  };

  await burst(1000); // warms up caches, pools and the page
  await settle();
  const before = privateBytes(pid);
  await burst(2000);
  await settle();
  const after = privateBytes(pid);
  const grown = after - before;
  console.log(`private memory: ${(before / 1048576).toFixed(2)} MiB before, ${(after / 1048576).toFixed(2)} MiB after 2000 calls (${(grown / 1024).toFixed(0)} KiB)`);
  // Every drop makes the shown page describe the file; when each waiting
  // description held a thread of its own, these 2000 calls cost over 40 MiB,
  // while allocator noise stays under 1 MiB.
  assert.ok(grown < 1.5 * 1024 * 1024, `grew by ${grown} bytes`);
});
