// A copy of the program in a folder of its own, without its encoder runtime,
// installs it from a local download server at its first start, in the real
// window: it says that it installs and when it is done, and the update
// prompt (its updater answers that a newer version exists) waits until the
// installation's last note has gone: one prompt at a time. Its "暂不提醒"
// holds the prompt back at the next start, and 检查更新 in the settings asks
// again at once.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import { capture, click, goto, js, markToasts, removeFolder, tempFolder, waitShown, waitToast, writeSettings } from './lib/pages.mjs';

const INSTALLING = '运行环境已下载，正在安装，请稍候…';
const INSTALLED = '运行环境安装完成，现在可以处理视频了';

let session;
let work;
let server; // the download server's process
let program; // the program folder
let env; // the window's environment, its page storage kept across restarts

function run(command, args, options = {}) {
  const done = spawnSync(command, args, { encoding: 'utf8', ...options });
  assert.equal(done.status, 0, `${command} ${args.join(' ')}: ${done.stderr}`);
  return done.stdout;
}

// Serves `root` under /files/cying/; resolves with its base address.
function startDownloadServer(root) {
  const tool = join(dirname(process.env.VIDEOTOOLS_BINARY), 'tools', 'download_server');
  server = spawn(tool, ['--root', root], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(text);
      if (match) resolve(`${match[1]}/files/cying`);
    });
    server.on('exit', () => reject(new Error(`the download server ended: ${text}`)));
  });
}

before(async () => {
  work = tempFolder();
  const config = writeSettings(work, { gpu: false, current_path: work, split_sec: 3600 });
  program = join(work, 'program');
  mkdirSync(program);
  // The program and its window, which it loads from beside itself.
  for (const name of ['videotools', 'videotools-window.so']) {
    copyFileSync(join(dirname(process.env.VIDEOTOOLS_BINARY), name), join(program, name));
    chmodSync(join(program, name), 0o755);
  }
  // The updater beside the program says a newer version exists.
  writeFileSync(join(program, 'upgrade'), "#!/bin/sh\n[ \"$1\" = --check ] && echo 1\nexit 0\n");
  chmodSync(join(program, 'upgrade'), 0o755);

  // The runtime archive, signed with a throwaway key.
  const served = join(work, 'served');
  const folder = join(served, '运行环境');
  mkdirSync(folder, { recursive: true });
  const archive = join(folder, 'ffmpeg_linux.zip');
  run('python3', ['-c', `import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.write(sys.argv[2], 'ffmpeg')
    for name in ('ffprobe', 'ffplay'):
        z.writestr(name, '#!/bin/sh\\nexit 0\\n')`, archive, '/usr/bin/ffmpeg']);
  const keys = join(work, 'keys');
  mkdirSync(keys);
  run('minisign', ['-G', '-W', '-f', '-p', join(keys, 'dev.pub'), '-s', join(keys, 'dev.sec')]);
  run('minisign', ['-S', '-s', join(keys, 'dev.sec'), '-m', archive, '-t', 'e2e build']);
  const publicKey = readFileSync(join(keys, 'dev.pub'), 'utf8').split('\n')[1];
  const base = await startDownloadServer(served);

  env = { XDG_CONFIG_HOME: config, XDG_DATA_HOME: join(work, 'data'), VIDEOTOOLS_DOWNLOAD_BASE: base, VIDEOTOOLS_SIGNING_KEY: publicKey };
  session = await Session.start({ program: join(program, 'videotools'), env });
  // From now on every note and every prompt, in the order they came and went.
  await js(session, `window.__e2eShown = [];
    const kinds = [['.el-message', 'note'], ['.el-message-box', 'prompt']];
    const note = (el) => {
      if (!(el instanceof Element)) return null;
      for (const [css, kind] of kinds) {
        const found = el.matches(css) ? el : el.querySelector(css);
        if (found) return [kind, found.textContent.trim()];
      }
      return null;
    };
    document.querySelectorAll('.el-message').forEach((el) => window.__e2eShown.push(['came', 'note', el.textContent.trim()]));
    new MutationObserver((changes) => changes.forEach((change) => {
      change.addedNodes.forEach((el) => { const n = note(el); if (n) window.__e2eShown.push(['came', ...n]); });
      change.removedNodes.forEach((el) => { const n = note(el); if (n) window.__e2eShown.push(['went', ...n]); });
    })).observe(document.body, { childList: true, subtree: true });
    return 1;`);
});

after(async () => {
  await session?.stop();
  server?.kill();
  removeFolder(work);
});

const shown = () => js(session, 'return window.__e2eShown');
const visiblePrompt = () => js(session, `const box = document.querySelector('.el-message-box');
  return box && box.getClientRects().length > 0 ? box.textContent.trim() : null`);

test('the installation says what it does and when it is done; the update prompt waits for its last note', async () => {
  // The installing note stays while the archive is unpacked and the tools settle.
  await session.waitFor(async () => (await shown()).some(([what, , t]) => what === 'came' && t.includes(INSTALLING)),
    'the note that the runtime is installed', 30000);
  assert.equal(await visiblePrompt(), null, 'no update prompt during the installation');
  await capture(session, 'runtime-installing');

  await session.waitFor(async () => (await shown()).some(([what, , t]) => what === 'came' && t.includes(INSTALLED)),
    'the note that the installation is done', 30000);
  for (const tool of ['ffmpeg', 'ffprobe', 'ffplay']) {
    assert.equal(statSync(join(program, 'ffmpeg', tool)).mode & 0o777, 0o755, `${tool} is executable`);
  }
  assert.equal(await visiblePrompt(), null, 'no update prompt beside the note that it is done');
  await capture(session, 'runtime-installed');

  // Until the user closes the note, no prompt came at all.
  const beforeClosing = await shown();
  assert.deepEqual(beforeClosing.filter(([, kind]) => kind === 'prompt'), []);
  await click(session, '.el-message.runtime-note .el-message__closeBtn');
  const prompt = await session.waitFor(visiblePrompt, 'the update prompt', 20000);
  assert.match(prompt, /版本更新通知/);
  assert.match(prompt, /发现新的程序版本，是否现在进行升级？/);
  await capture(session, 'runtime-then-update-prompt');

  // In order: installing, done, then (once the done note was closed) the prompt.
  const came = (await shown()).filter(([what, kind, t]) => what === 'came' && (kind === 'prompt' || t.includes(INSTALLING) || t.includes(INSTALLED)))
    .map(([, kind, t]) => (kind === 'prompt' ? 'prompt' : t.includes(INSTALLING) ? 'installing' : 'installed'));
  assert.deepEqual(came, ['installing', 'installed', 'prompt']);
  assert.ok((await shown()).findIndex(([, kind]) => kind === 'prompt') >= beforeClosing.length, 'the prompt came after the note was closed');
  await click(session, '.el-message-box .el-button:not(.el-button--primary)'); // 暂不升级
});

async function restart() {
  await session.stop();
  session = null;
  session = await Session.start({ program: join(program, 'videotools'), env });
}

test('暂不提醒 holds the prompt back at the next start; 检查更新 in the settings asks at once and says the answer', async () => {
  // "暂不升级" alone: the next start asks again.
  await restart();
  await session.waitFor(visiblePrompt, 'the update prompt at the second start', 20000);
  await click(session, '.el-message-box [data-test=update-quiet]');
  await session.waitFor(() => js(session, "return document.querySelector('.el-message-box [data-test=update-quiet] input')?.checked === true"),
    'the 暂不提醒 box ticked');
  await capture(session, 'update-prompt-quiet');
  await click(session, '.el-message-box .el-button:not(.el-button--primary)'); // 暂不升级
  await session.waitFor(async () => (await visiblePrompt()) === null, 'the prompt closed');

  // Held back: the button beside the version comes, the prompt does not.
  await restart();
  await waitShown(session, '[data-test=upgrade-now]');
  await goto(session, '/setting/home', 'page-setting');
  assert.equal(await visiblePrompt(), null, 'no prompt at a start within the seven days');

  // Asked for, the same prompt comes at once.
  await click(session, '[data-test=check-update]');
  const prompt = await session.waitFor(visiblePrompt, 'the prompt after 检查更新', 20000);
  assert.match(prompt, /发现新的程序版本，是否现在进行升级？/);
  await click(session, '.el-message-box .el-button:not(.el-button--primary)');
  await session.waitFor(async () => (await visiblePrompt()) === null, 'the prompt closed');

  // Without a newer version the page says so.
  writeFileSync(join(program, 'upgrade'), "#!/bin/sh\n[ \"$1\" = --check ] && echo 0\nexit 0\n");
  await markToasts(session);
  await click(session, '[data-test=check-update]');
  await waitToast(session, '已是最新版本');
  assert.equal(await visiblePrompt(), null);
  await capture(session, 'update-check-latest');
});
