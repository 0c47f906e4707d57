// The window against the reference service: the heartbeat starts with the
// window and ends with it, and the service commands answer through the bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, readlinkSync, realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import { startReferenceService as startService } from './lib/reference_service.mjs';
import { tempFolder, removeFolder } from './lib/pages.mjs';

const binary = realpathSync(process.env.VIDEOTOOLS_BINARY);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts the reference service on a free port; resolves with {origin, stop}.
function startReferenceService(options = []) {
  return startService(join(dirname(binary), 'tools', 'reference_service'), options);
}

async function journal(service, path) {
  const entries = await (await fetch(`${service.origin}/_reference/journal`)).json();
  return entries.filter((entry) => entry.path === path);
}

async function waitUntil(check, what, timeoutMs = 20000) {
  const start = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// Processes of this program whose working directory is folder.
function programsIn(folder) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === binary && readlinkSync(`/proc/${pid}/cwd`) === folder)
        found.push(pid);
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

let service;
let session;
let work;
before(async () => {
  // Heartbeat replies are held back, so closing the window meets one in flight.
  service = await startReferenceService(['--heartbeat-delay', '30000']);
  work = realpathSync(tempFolder());
  session = await Session.start({ env: { VIDEOTOOLS_SERVICE_BASE: `${service.origin}/live/` }, cwd: work });
});
after(async () => {
  await session?.stop();
  service?.stop();
  if (work) removeFolder(work);
});

test('the heartbeat reports at start-up with the device code of the page', async () => {
  const beats = await waitUntil(async () => {
    const found = await journal(service, 'heartbeat');
    return found.length > 0 && found;
  }, 'the first heartbeat');
  assert.equal((await journal(service, 'tokenKey')).length, 1);
  const reply = JSON.parse(await session.call('exec', 'GetDeviceCode'));
  const code = JSON.parse(Buffer.from(reply.data, 'base64').toString()).obj;
  assert.equal(code.length, 65);
  assert.equal(beats[0].device, code);
  assert.equal(beats[0].key, 'issued');
});

test('service commands answer through the bridge', async () => {
  const decode = (text) => JSON.parse(Buffer.from(JSON.parse(text).data, 'base64').toString());
  const prices = decode(await session.call('exec', 'GetRechargePrices'));
  assert.deepEqual(JSON.parse(prices.obj).plans.map((plan) => plan.id), [11, 12, 13]);
  const banners = decode(await session.call('http_get', '/video/recharge/advs/0'));
  assert.equal(JSON.parse(banners.obj).data.length, 2);
  const info = decode(await session.call('get-device-info'));
  assert.equal(info.obj.os, 'linux');
  assert.match(info.obj.mem, /^\d+GB$/);
});

test('closing the window ends the program without waiting for the heartbeat reply', async () => {
  const running = programsIn(work);
  assert.equal(running.length, 1, 'the program runs in its own folder');
  const closedAt = Date.now();
  try {
    await session.execute('setTimeout(() => window.__SHELL__.close(), 0); return 1;');
  } catch {
    // the window may go before the driver hears back
  }
  await waitUntil(() => programsIn(work).length === 0, 'the program to end', 10000);
  assert.ok(Date.now() - closedAt < 10000);
  const log = readFileSync(join(session.own, 'state', 'videotools', 'log', 'app.log'), 'utf8');
  assert.ok(!existsSync(join(work, 'log')), 'nothing is written in the folder the program started in');
  assert.match(log, /\[INFO\] - heartbeats:\n/);
  assert.match(log, /\[INFO\] - Heartbeat reported at interval!\n/);
  assert.ok(log.endsWith('\n'), 'the last log line is whole');
  assert.doesNotMatch(log, /heartbeat not sent/, 'a stop is not reported as a failure');
});
