// Home, settings and donation pages against the reference service started on
// 127.0.0.1: this machine's hardware, the service's banners, settings kept
// across a restart, the GPU switch on a machine without an NVIDIA encoder,
// and a donation that the service reports paid.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import { startReferenceService as startService } from './lib/reference_service.mjs';
import {
  capture, click, goto, js, markToasts, removeFolder, tempFolder, texts, waitShown, waitToast, writeSettings,
} from './lib/pages.mjs';

const binary = process.env.VIDEOTOOLS_BINARY ? realpathSync(process.env.VIDEOTOOLS_BINARY) : '';
const referenceService = binary && join(dirname(binary), 'tools', 'reference_service');
const skip = existsSync(referenceService) ? false : 'the reference service is not built';

// Starts the reference service on a free port; resolves with {origin, stop}.
function startReferenceService(options) {
  return startService(referenceService, options);
}

// This machine's processor and memory, read here the way a user would read them.
function machine() {
  const cpu = /^model name\s*:\s*(.*)$/m.exec(readFileSync('/proc/cpuinfo', 'utf8'))[1].trim();
  const kb = Number(/^MemTotal:\s+(\d+)/m.exec(readFileSync('/proc/meminfo', 'utf8'))[1]);
  return { cpu, mem: `${Math.round(kb / 1048576)}GB` };
}

let service;
let session;
let work;
let env;
let outDir;
let opened; // where the fake browser opener writes the addresses it gets
const HELP_URL = 'http://127.0.0.1:9/video-tools-help?from=e2e';

before(async () => {
  if (skip) return;
  work = tempFolder();
  outDir = join(work, '默认目录');
  mkdirSync(outDir);
  const config = writeSettings(work, { gpu: false, current_path: outDir, split_sec: 3600 });
  // A browser opener on PATH that notes the address instead of opening a browser.
  const bin = join(work, 'bin');
  opened = join(work, 'opened.txt');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  service = await startReferenceService(['--paid-after', '3']);
  env = {
    XDG_CONFIG_HOME: config,
    VIDEOTOOLS_SERVICE_BASE: `${service.origin}/live/`,
    PATH: `${bin}:${process.env.PATH}`,
    VIDEOTOOLS_HELP_URL: HELP_URL,
  };
  session = await Session.start({ env });
  // The router hears address changes only once its first page is shown.
  await waitShown(session, '[data-test=page-home]');
});

after(async () => {
  await session?.stop();
  service?.stop();
  removeFolder(work);
});

test('the home page shows this machine and the service banners; a banner opens its link', { skip }, async () => {
  await goto(session, '/dashboard/home', 'page-home');
  const { cpu, mem } = machine();
  await session.waitFor(
    () => texts(session, '[data-test=device-cpu]').then(([t]) => t === cpu),
    `the processor "${cpu}"`,
  );
  assert.deepEqual(await texts(session, '[data-test=device-mem]'), [mem]);
  const banners = await session.waitFor(
    () => js(session, `const list = Array.from(document.querySelectorAll('[data-test=banner]'));
      return list.length > 0 ? list.map((el) => ({ title: el.title, link: el.dataset.link,
        picture: getComputedStyle(el).backgroundImage, height: el.getBoundingClientRect().height })) : null;`),
    'the banners',
  );
  assert.equal(banners.length, 2);
  for (const banner of banners) {
    assert.ok(banner.picture.includes(service.origin), banner.picture);
    assert.ok(banner.link.startsWith(service.origin), banner.link);
    assert.equal(banner.height, 48);
    assert.notEqual(banner.title, '');
  }
  assert.equal(await js(session, 'return !!document.querySelector("[data-test=service-unreachable]")'), false);
  // The banner pictures really load from the service.
  const loaded = await session.executeAsync(`return await Promise.all(
    Array.from(document.querySelectorAll('[data-test=banner]')).map((el) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve(0);
      img.src = /url\\("(.*)"\\)/.exec(getComputedStyle(el).backgroundImage)[1];
    })));`);
  assert.equal(loaded.ok, true, loaded.error);
  assert.equal(loaded.value.length, 2);
  for (const width of loaded.value) assert.ok(width > 0, 'a banner picture loads');
  await capture(session, 'info-home-service');

  await click(session, '[data-test=banner]');
  const link = await session.waitFor(
    () => (existsSync(opened) ? readFileSync(opened, 'utf8').trim() : null),
    'the banner link handed to the browser',
  );
  assert.equal(link, banners[0].link);
});

test('the help button opens the help address the program was deployed with', { skip }, async () => {
  const before = existsSync(opened) ? readFileSync(opened, 'utf8') : '';
  await click(session, '[data-test=help]');
  const added = await session.waitFor(
    () => (existsSync(opened) ? readFileSync(opened, 'utf8').slice(before.length).trim() || null : null),
    'the help address handed to the browser',
  );
  assert.equal(added, HELP_URL);
});

test('the GPU switch turned on flips back to off; the settings survive a restart', { skip }, async () => {
  await goto(session, '/setting/home', 'page-setting');
  const folderShown = () =>
    session.waitFor(
      () => js(session, 'return document.querySelector("input[data-test=default-folder]").value === arguments[0]', [outDir]),
      'the stored folder in the field',
    );
  await folderShown();
  assert.equal(await js(session, 'return document.querySelector("[data-test=gpu-switch]").dataset.on'), '0');
  // Watch the switch from before the click: it must show on, then off again.
  await js(session, `window.__gpuSeen = [];
    const el = document.querySelector('[data-test=gpu-switch]');
    new MutationObserver(() => window.__gpuSeen.push(el.dataset.on)).observe(el, { attributes: true, attributeFilter: ['data-on'] });
    return 1;`);
  await markToasts(session);
  await click(session, '[data-test=gpu-switch]');
  await session.waitFor(
    () => js(session, 'return window.__gpuSeen.join(",")').then((seen) => seen === '1,0'),
    'the switch to turn on and flip back to off',
  );
  // The user is told why it is off again.
  await waitToast(session, '未检测到可用的 NVIDIA 编码器');
  await capture(session, 'info-setting-service');

  await session.stop();
  session = await Session.start({ env });
  // The router hears address changes only once its first page is shown.
  await waitShown(session, '[data-test=page-home]');
  await goto(session, '/setting/home', 'page-setting');
  await folderShown();
  assert.equal(await js(session, 'return document.querySelector("[data-test=gpu-switch]").dataset.on'), '0');
  const stored = JSON.parse(readFileSync(join(env.XDG_CONFIG_HOME, 'CyingVideoTools', 'config.json'), 'utf8'));
  assert.equal(stored.current_path, outDir);
  assert.equal(stored.gpu, false);
});

test('the donation page shows the plans and the payment code and reaches "捐助成功"', { skip }, async () => {
  await goto(session, '/donate/home', 'page-donate');
  await session.waitFor(
    () => texts(session, '[data-test=plan]').then((names) => names.length === 3 && names),
    'the plans',
  );
  assert.deepEqual(await texts(session, '[data-test=plan]'), ['一杯咖啡', '一份午餐', '一次聚餐']);
  assert.deepEqual(await texts(session, '[data-test=price]'), ['6']);
  await session.waitFor(
    () => js(session, 'return document.querySelector("input[data-test=device-code]").value.length === 65'),
    'the device code',
  );
  await markToasts(session);
  await click(session, '[data-test=copy-code]');
  await waitToast(session, '机器码已经复制到粘贴板上');
  await click(session, '[data-test=plan]:nth-child(2)');
  await session.waitFor(() => texts(session, '[data-test=price]').then(([p]) => p === '18'), 'the price of the second plan');

  await markToasts(session);
  // Count every thank-you toast that appears from now on.
  await js(session, `window.__thanks = new Set();
    new MutationObserver(() => document.querySelectorAll('.el-message').forEach((el) => {
      if (el.textContent.includes('感谢你的捐助')) window.__thanks.add(el);
    })).observe(document.body, { childList: true, subtree: true, characterData: true });
    return 1;`);
  await click(session, '[data-test=get-pay-code]');
  const width = await session.waitFor(
    () => js(session, 'const img = document.querySelector("[data-test=pay-code] img"); return img && img.complete && img.naturalWidth > 0 ? img.width : null'),
    'the payment code picture',
  );
  assert.equal(width, 120);
  assert.match((await texts(session, '[data-test=pay-code]'))[0], /请用微信扫一扫支付/);
  await capture(session, 'info-donate-code');

  // The service reports the order paid on the third status poll, about 6 s later.
  await waitShown(session, '[data-test=donate-success]', 30000);
  assert.match((await texts(session, '[data-test=donate-success]'))[0], /捐助成功/);
  await waitToast(session, '感谢你的捐助');
  await capture(session, 'info-donate-paid');
  // One thank-you only: the poll already scheduled finds the page paid.
  await new Promise((resolve) => setTimeout(resolve, 4000));
  assert.equal(await js(session, 'return window.__thanks.size'), 1);
  await click(session, '[data-test=go-home]');
  await waitShown(session, '[data-test=page-home]');
});
