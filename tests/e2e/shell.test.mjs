// The window, its embedded page and the page bridge, driven through WebDriver.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Session } from './lib/webdriver.mjs';

let session;
before(async () => {
  session = await Session.start();
});
after(async () => {
  await session?.stop();
});

test('the page comes from the app scheme with proper content types', async () => {
  const url = await session.cmd('GET', '/url');
  assert.ok(url.startsWith('app://localhost/index.html'), url);
  const types = await session.executeAsync(`
    const out = {};
    for (const path of ['/index.html', '/index.js', '/style.css']) {
      const response = await fetch(path);
      out[path] = response.headers.get('content-type');
    }
    return out;`);
  assert.ok(types.ok, types.error);
  assert.match(types.value['/index.html'], /^text\/html/);
  assert.match(types.value['/index.js'], /^text\/javascript/);
  assert.match(types.value['/style.css'], /^text\/css/);
  const missing = await session.executeAsync(`
    try { const r = await fetch('/no-such-file.js'); return 'status ' + r.status; }
    catch (error) { return 'failed'; }`);
  assert.notEqual(missing.value, 'status 200');
});

test('"version" through the bridge answers the exact envelope', async () => {
  assert.equal(
    await session.call('version'),
    '{"code":200,"message":"success","data":"eyJvYmoiOiJ2MS4wNiIsImFyZ3MiOiIiLCJkYXRhIjoiIn0="}',
  );
});

test('the bridge rejects other commands and malformed arguments', async () => {
  const cases = [
    ['other_command', { apiname: 'version', args: '', extadata: '' }, 'command other_command not found'],
    ['api_gateway', { args: '', extadata: '' }, 'apiname'],
    ['api_gateway', { apiname: 'version', args: 5, extadata: '' }, '"args"'],
    ['api_gateway', { apiname: 'version', args: '' }, 'extadata'],
    ['api_gateway', 'not an object', 'apiname'],
  ];
  for (const [cmd, args, expected] of cases) {
    const result = await session.executeAsync(
      'return await window.__SHELL__.invoke(args[0], args[1]);', [cmd, args]);
    assert.equal(result.ok, false, `${cmd} ${JSON.stringify(args)} should be rejected`);
    assert.ok(result.error.includes(expected), `${result.error} should name ${expected}`);
  }
});

test('a long command does not hold up the others', async () => {
  // A run of the encoder paced to 3 s; meanwhile "version" must answer.
  const result = await session.executeAsync(`
    const slow = window.__SHELL__.invoke('api_gateway', { apiname: 'run_ffmpeg', args: 'slow',
      extadata: JSON.stringify(['-re', '-f', 'lavfi', '-i', 'testsrc=size=64x64:rate=5:duration=3', '-f', 'null', '-']) });
    let slowDone = false;
    slow.then(() => { slowDone = true; });
    await new Promise((r) => setTimeout(r, 300));
    const reply = await window.__SHELL__.invoke('api_gateway', { apiname: 'version', args: '', extadata: '' });
    return { reply, slowDone };`);
  assert.ok(result.ok, result.error);
  assert.match(result.value.reply, /"code":200/);
  assert.equal(result.value.slowDone, false);
});

test('the window is 1100 by 700 and stays on the app origin', async () => {
  const size = await session.execute('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(size, [1100, 700]);
  const file = await session.screenshot('window');
  console.log(`screenshot: ${file}`);
  // Navigate after the script has returned, so the driver does not wait on a
  // load that the shell refuses.
  await session.execute('setTimeout(() => { window.location.href = "http://127.0.0.1:9/elsewhere"; }, 0); return 1;');
  await new Promise((r) => setTimeout(r, 500));
  assert.ok((await session.cmd('GET', '/url')).startsWith('app://localhost/index.html'));
  assert.equal(await session.execute('return typeof window.__SHELL__.invoke'), 'function');
});

test('events that arrive before anyone listens are kept for the first listener', async () => {
  const result = await session.executeAsync(`
    window.__SHELL__.__emit('early-event', 'one');
    window.__SHELL__.__emit('early-event', 'two');
    const seen = [];
    window.__SHELL__.listen('early-event', (payload) => seen.push(payload));
    window.__SHELL__.__emit('early-event', 'three');
    return seen;`);
  assert.ok(result.ok, result.error);
  assert.deepEqual(result.value, ['one', 'two', 'three']);
});

test('native events reach listeners with their payload text unchanged', async () => {
  const result = await session.executeAsync(`
    const received = new Promise((resolve) => window.__SHELL__.listen('message', (payload) => {
      if (payload.includes('AddSelectFile')) resolve(payload);
    }));
    await window.__SHELL__.invoke('api_gateway', { apiname: 'drop_files', args: '["/no/such/视频 \\'x\\'.mp4"]', extadata: '' });
    return await received;`);
  assert.ok(result.ok, result.error);
  assert.equal(result.value, '{"obj":"AddSelectFile","args":"[]","data":""}');
});
