// A small WebDriver client for WebKitWebDriver driving the real program.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';
import { createServer } from 'node:net';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.VIDEOTOOLS_BINARY;
export const artifacts = process.env.E2E_ARTIFACTS || join(process.cwd(), 'build', 'e2e-artifacts');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class Session {
  // cwd: the program's working directory; args: more of its arguments.
  // Each session gets its own web storage, state and runtime folders (the
  // runtime folder holds the place of the session's one window, which later
  // starts join) unless the test
  // passes them (to see what persists across a restart), so no page starts
  // from what an earlier test or an earlier run left behind. The cache stays
  // shared: it holds only compiled shaders, which are slow to build afresh.
  // program: another copy of the program to start (one in a folder of its own).
  static async start({ env = {}, cwd, args = [], program = binary } = {}) {
    if (!program) throw new Error('VIDEOTOOLS_BINARY is not set');
    const port = await freePort();
    const own = mkdtempSync(join(tmpdir(), 'videotools-e2e-'));
    const folders = {
      XDG_DATA_HOME: join(own, 'data'),
      XDG_STATE_HOME: join(own, 'state'),
      XDG_RUNTIME_DIR: join(own, 'runtime'),
    };
    mkdirSync(folders.XDG_RUNTIME_DIR, { mode: 0o700 });
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: ['ignore', 'inherit', 'inherit'],
      env: { ...process.env, ...folders, ...env },
      cwd,
    });
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        const status = await fetch(`${base}/status`);
        if (status.ok) break;
      } catch {
        if (i > 100) throw new Error('WebKitWebDriver did not start');
      }
      await sleep(100);
    }
    const session = new Session(base, driver, own);
    session.env = { ...process.env, ...folders, ...env };
    const created = await session.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] },
        },
      },
    });
    session.id = created.sessionId;
    await session.waitFor(() => session.execute('return document.readyState === "complete" && !!window.__SHELL__'), 'page load');
    return session;
  }

  constructor(base, driver, own) {
    this.base = base;
    this.driver = driver;
    this.own = own;
  }

  async request(method, path, body) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) {
      const error = new Error(`${method} ${path}: ${json.value?.error}: ${json.value?.message}`);
      error.webdriver = json.value;
      throw error;
    }
    // A script's null result is a real value, not a missing one.
    return 'value' in json ? json.value : json;
  }

  cmd(method, path, body) {
    return this.request(method, `/session/${this.id}${path}`, body);
  }

  execute(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  // Runs an async function body; it receives args and its return value is resolved.
  executeAsync(body, args = []) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message || error) }));`;
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // Invokes a command through the page bridge and returns the reply text.
  async call(apiname, args = '', extadata = '') {
    const result = await this.executeAsync(
      'return await window.__SHELL__.invoke("api_gateway", { apiname: args[0], args: args[1], extadata: args[2] });',
      [apiname, args, extadata],
    );
    if (!result.ok) throw new Error(result.error);
    return result.value;
  }

  async waitFor(check, what, timeoutMs = 20000) {
    const start = Date.now();
    let last;
    for (;;) {
      try {
        last = await check();
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}: ${last}`);
      await sleep(150);
    }
  }

  // The window as the X server shows it, read with ffmpeg's screen grabber:
  // the driver's own screenshot waits for a compositor frame, which a window
  // drawn without compositing never sends.
  async screenshot(name) {
    const { x, y, width, height } = await this.cmd('GET', '/window/rect');
    mkdirSync(artifacts, { recursive: true });
    const file = join(artifacts, `${name}.png`);
    await promisify(execFile)('ffmpeg', [
      '-hide_banner', '-loglevel', 'error', '-y', '-f', 'x11grab',
      '-video_size', `${width}x${height}`, '-grab_x', String(x), '-grab_y', String(y),
      '-draw_mouse', '0', '-i', this.env?.DISPLAY ?? process.env.DISPLAY, '-frames:v', '1', file,
    ]);
    return file;
  }

  async stop() {
    try {
      if (this.id) await this.request('DELETE', `/session/${this.id}`);
    } finally {
      this.driver.kill();
      // The window's processes may still be writing their caches as they
      // end; a folder left in the temporary folder does no harm.
      try {
        rmSync(this.own, { recursive: true, force: true, maxRetries: 3 });
      } catch {}
    }
  }
}
