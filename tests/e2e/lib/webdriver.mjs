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

// How long each step of a start may take before the start counts as failed:
// the driver's port, then the program's window. Generous: a loaded machine
// starts slowly, and only a program that cannot start at all comes near it.
const START_BOUND_MS = 60000;
// The tail of the program's standard error kept for a failed start.
const STDERR_KEPT = 64 * 1024;

export class Session {
  // cwd: the program's working directory; args: more of its arguments.
  // Each session gets its own web storage, state and runtime folders (the
  // runtime folder holds the place of the session's one window, which later
  // starts join) unless the test
  // passes them (to see what persists across a restart), so no page starts
  // from what an earlier test or an earlier run left behind. The cache stays
  // shared: it holds only compiled shaders, which are slow to build afresh.
  // program: another copy of the program to start (one in a folder of its own).
  // A program that cannot start fails the start after startBoundMs (for the
  // port, then again for the window), with what it said on standard error.
  static async start({ env = {}, cwd, args = [], program = binary, startBoundMs = START_BOUND_MS } = {}) {
    if (!program) throw new Error('VIDEOTOOLS_BINARY is not set');
    const port = await freePort();
    const own = mkdtempSync(join(tmpdir(), 'videotools-e2e-'));
    const folders = {
      XDG_DATA_HOME: join(own, 'data'),
      XDG_STATE_HOME: join(own, 'state'),
      XDG_RUNTIME_DIR: join(own, 'runtime'),
    };
    mkdirSync(folders.XDG_RUNTIME_DIR, { mode: 0o700 });
    // The program runs as the driver's child: what it says on standard error
    // comes through the driver's, kept here to tell why a start failed.
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
      stdio: ['ignore', 'inherit', 'pipe'],
      env: { ...process.env, ...folders, ...env },
      cwd,
    });
    const said = [];
    driver.stderr.on('data', (chunk) => {
      process.stderr.write(chunk);
      said.push(chunk);
      while (said.length > 1 && said.reduce((n, c) => n + c.length, 0) > STDERR_KEPT) said.shift();
    });
    const ended = new Promise((resolve) => driver.once('exit', (code, signal) => resolve(signal ?? code)));
    const giveUp = async (why) => {
      driver.kill();
      rmSync(own, { recursive: true, force: true });
      return new Error(`${why}; the program's standard error:\n${Buffer.concat(said).toString('utf8')}`);
    };
    const base = `http://127.0.0.1:${port}`;
    const listening = Date.now() + startBoundMs;
    for (;;) {
      const status = await Promise.race([
        fetch(`${base}/status`).then((r) => r.ok, () => false),
        ended.then((how) => ({ how })),
      ]);
      if (status === true) break;
      if (status?.how !== undefined) throw await giveUp(`WebKitWebDriver ended (${status.how}) before it listened`);
      if (Date.now() > listening) throw await giveUp(`WebKitWebDriver did not listen within ${startBoundMs / 1000} s`);
      await sleep(100);
    }
    const session = new Session(base, driver, own);
    session.env = { ...process.env, ...folders, ...env };
    // A program that cannot start leaves the driver waiting for its window
    // without end, so this wait has its bound too.
    const creating = session.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: program, args: ['--automation', ...args] },
        },
      },
    }, AbortSignal.timeout(startBoundMs));
    let created;
    try {
      created = await Promise.race([creating, ended.then((how) => Promise.reject(new Error(`WebKitWebDriver ended (${how})`)))]);
    } catch (error) {
      creating.catch(() => {});
      const why = error?.name === 'TimeoutError'
        ? `the program's window did not start within ${startBoundMs / 1000} s`
        : `the program did not start: ${error?.message ?? error}`;
      throw await giveUp(why);
    }
    session.id = created.sessionId;
    await session.waitFor(() => session.execute('return document.readyState === "complete" && !!window.__SHELL__'), 'page load');
    return session;
  }

  constructor(base, driver, own) {
    this.base = base;
    this.driver = driver;
    this.own = own;
  }

  async request(method, path, body, signal) {
    const response = await fetch(this.base + path, {
      method,
      signal,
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
