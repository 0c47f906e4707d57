// Home, settings and donation pages with the maker's service out of reach:
// every page opens, keeps its empty state and says what is missing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import { capture, click, goto, js, removeFolder, tempFolder, texts, waitShown, writeSettings } from './lib/pages.mjs';

const UNREACHABLE = '暂时无法连接服务，请稍后再试';

// An address on 127.0.0.1 where nothing listens: a port taken and let go.
function closedAddress() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(`http://127.0.0.1:${port}/live/`));
    });
    server.on('error', reject);
  });
}

let session;
let work;
let outDir;

before(async () => {
  work = tempFolder();
  outDir = join(work, '输出');
  mkdirSync(outDir);
  const config = writeSettings(work, { gpu: false, current_path: outDir, split_sec: 3600 });
  session = await Session.start({ env: { XDG_CONFIG_HOME: config, VIDEOTOOLS_SERVICE_BASE: await closedAddress() } });
  // The router hears address changes only once its first page is shown.
  await waitShown(session, '[data-test=page-home]');
});

after(async () => {
  await session?.stop();
  removeFolder(work);
});

test('the home page keeps its tiles, shows no banners and says the service is missing', async () => {
  await goto(session, '/dashboard/home', 'page-home');
  const line = await waitShown(session, '[data-test=service-unreachable]');
  assert.ok(line);
  assert.deepEqual(await texts(session, '[data-test=service-unreachable]'), [UNREACHABLE]);
  assert.equal(await js(session, 'return document.querySelectorAll("[data-test=banner]").length'), 0);
  assert.equal(await js(session, 'return !!document.querySelector("[data-test=software]")'), false);
  // Three hardware tiles, which say they are reading until the machine's
  // report replaces that (a machine that names no graphics card says so).
  const tiles = await session.waitFor(
    () => texts(session, '[data-test^=device-]').then((t) => (t.every((x) => x !== '正在读取…') ? t : null)),
    'the hardware report',
  );
  assert.equal(tiles.length, 3);
  assert.notEqual(tiles[0], '');
  assert.match(tiles[1], /^\d+ ?GB$/);
  assert.notEqual(tiles[2], '');
  assert.ok(!tiles.includes('未能读取'), 'the report was read');
  assert.match((await texts(session, '[data-test=about]'))[0], /我们承诺：该工具箱永久免费，且产品将持续迭代升级！/);
  assert.ok(await waitShown(session, '[data-test=video-info]'));
  const qr = await session.waitFor(
    () => js(session, 'const img = document.querySelector("[data-test=contact] img"); return img && img.complete && img.naturalWidth > 0 ? img.width : null'),
    'the contact code picture',
  );
  assert.equal(qr, 120);
  await capture(session, 'info-home-offline');

  await click(session, '[data-test=contact] [data-test=go-donate]');
  await waitShown(session, '[data-test=page-donate]');
  assert.equal(await js(session, 'return location.hash'), '#/donate/home');
});

test('the settings page shows the stored folder and GPU state without the service', async () => {
  await goto(session, '/setting/home', 'page-setting');
  await session.waitFor(
    () => js(session, 'return document.querySelector("input[data-test=default-folder]").value === arguments[0]', [outDir]),
    'the stored folder in the field',
  );
  assert.equal(await js(session, 'return document.querySelector("[data-test=gpu-switch]").dataset.on'), '0');
  await capture(session, 'info-setting-offline');
  await click(session, '[data-test=page-setting] [data-test=go-donate]');
  await waitShown(session, '[data-test=page-donate]');
});

test('the donation page has no plans, says the service is missing and shows no payment code', async () => {
  await goto(session, '/donate/home', 'page-donate');
  await waitShown(session, '[data-test=service-unreachable]');
  assert.equal(await js(session, 'return document.querySelectorAll("[data-test=plan]").length'), 0);
  assert.deepEqual(await texts(session, '[data-test=price]'), ['']);
  const faq = (await texts(session, '[data-test=faq] h4'));
  assert.deepEqual(faq, ['1、为什么要捐助软件', '2、澄影视频工具箱是免费的吗？为什么还要捐助', '3、捐助后，有什么不同？', '4、可以退款吗？']);
  await click(session, '[data-test=get-pay-code]');
  // The refused request leaves the page as it was: still the form, no code.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(await js(session, 'return !!document.querySelector("[data-test=pay-code]")'), false);
  assert.ok(await waitShown(session, '[data-test=donate-form]'));
  await capture(session, 'info-donate-offline');
});
