// The verbs from a terminal or a script, against the real tool on small
// clips made here: each verb's result read back with ffprobe and decoded
// whole, exit statuses, JSON lines, the bar on a pseudo-terminal, several
// files at once, lists on standard input, an interrupt, and GNU parallel
// spreading conversions over the local login.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.VIDEOTOOLS_BINARY;
let dir;

function makeClip(name, { size = '320x240', rate = 25, seconds = 5, gop = 25, sound = true } = {}) {
  const path = join(dir, name);
  const made = spawnSync('ffmpeg', [
    '-v', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc=size=${size}:rate=${rate}:duration=${seconds}`,
    ...(sound ? ['-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`] : []),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', String(gop), '-pix_fmt', 'yuv420p',
    ...(sound ? ['-c:a', 'aac', '-shortest'] : []), path,
  ]);
  assert.equal(made.status, 0, String(made.stderr));
  return path;
}

before(() => {
  assert.ok(binary, 'VIDEOTOOLS_BINARY names the built program');
  dir = mkdtempSync(join(tmpdir(), 'verbs-'));
  makeClip('a.mp4');
  makeClip('b.mp4');
  makeClip('long.mp4', { size: '640x360', seconds: 60, gop: 50 });
  // Long enough to encode for several seconds on a fast machine: a time left
  // shows from the third progress block on.
  makeClip('slow.mp4', { size: '1280x720', seconds: 40, gop: 50 });
  const logo = spawnSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=red:size=32x16', '-frames:v', '1',
    join(dir, 'logo.png')]);
  assert.equal(logo.status, 0);
});

after(() => rmSync(dir, { recursive: true, force: true }));

// Runs the program to its end: {status, stdout, stderr}.
function run(args, { cwd = dir, input, env = {} } = {}) {
  const done = spawnSync(binary, args, {
    cwd, input, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', ...env }, timeout: 120000,
  });
  return { status: done.status, stdout: done.stdout, stderr: done.stderr };
}

const jsonLines = (text) => text.trim().split('\n').filter(Boolean).map((line) => JSON.parse(line));

function probe(path) {
  const read = spawnSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', path],
    { encoding: 'utf8' });
  assert.equal(read.status, 0, `${path}: ${read.stderr}`);
  const facts = JSON.parse(read.stdout);
  const video = facts.streams.find((s) => s.codec_type === 'video');
  const audio = facts.streams.find((s) => s.codec_type === 'audio');
  return { video, audio, duration: Number(facts.format.duration), streams: facts.streams.length };
}

// Decoding the whole result gives no error.
function decodesWhole(path) {
  const decoded = spawnSync('ffmpeg', ['-v', 'error', '-xerror', '-i', path, '-f', 'null', '-'], { encoding: 'utf8' });
  assert.equal(decoded.status, 0, `${path} decodes: ${decoded.stderr}`);
  assert.equal(decoded.stderr.trim(), '', `${path} decodes without complaint`);
}

const near = (value, expected, within, what) =>
  assert.ok(Math.abs(value - expected) <= within, `${what}: ${value} against ${expected} ± ${within}`);

// [verb words, the result's name, what the result must be]
const VERBS = [
  [['convert', 'a.mp4', '--to', 'mkv'], 'a.mkv', (r) => {
    assert.equal(r.video.codec_name, 'h264');
    assert.equal(r.audio.codec_name, 'aac');
    near(r.duration, 5, 0.1, 'length');
  }],
  [['convert', 'a.mp4', '--to', 'mp3'], 'a.mp3', (r) => {
    assert.equal(r.video, undefined);
    assert.equal(r.audio.codec_name, 'mp3');
  }],
  [['convert', 'a.mp4', '--to', 'wmv'], 'a.wmv', (r) => {
    assert.equal(r.video.codec_name, 'wmv2');
    assert.equal(r.audio.codec_name, 'wmav2');
  }],
  [['cut', 'a.mp4', '--from', '1.2', '--to', '3.4'], 'a_截取_1.2-3.4.mp4', (r) => near(Number(r.video.duration), 2.2, 0.04, 'cut length')],
  [['resize', 'a.mp4', '--size', '161x120'], 'a_修改162x120.mp4', (r) => assert.deepEqual([r.video.width, r.video.height], [162, 120])],
  [['rotate', 'a.mp4', '--angle', '90'], 'a_旋转90.mp4', (r) => assert.deepEqual([r.video.width, r.video.height], [240, 320])],
  [['mirror', 'a.mp4', '--horizontal'], 'a_翻转_水平.mp4', (r) => assert.deepEqual([r.video.width, r.video.height], [320, 240])],
  [['volume', 'a.mp4', '--factor', '0.5'], 'a_音量0.5.mp4', (r) => {
    assert.equal(r.video.codec_name, 'h264');
    assert.ok(r.audio, 'the sound stays');
  }],
  [['bitrate', 'a.mp4', '--kbps', '60'], 'a_码率_60.mp4', (r) => assert.ok(Number(r.video.bit_rate) < 150000, `bit rate ${r.video.bit_rate}`)],
  [['gif', 'a.mp4', '--seconds', '1', '--width', '80', '--fps', '5'], 'a.gif', (r) => {
    assert.equal(r.video.codec_name, 'gif');
    assert.equal(r.video.width, 80);
  }],
  [['watermark', 'a.mp4', '--text', "a: 'b', c"], 'a_加文字水印.mp4', (r) => assert.equal(r.video.width, 320)],
  [['watermark', 'a.mp4', '--image', 'logo.png', '--position', 'right_bottom'], 'a_加图片水印.mp4', (r) => assert.equal(r.video.width, 320)],
];

test('every verb makes its whole result where the window would, and says so', async (t) => {
  for (const [words, name, check] of VERBS) {
    await t.test(words.join(' '), () => {
      const ran = run(words);
      assert.equal(ran.status, 0, ran.stderr);
      const result = join(dir, name);
      assert.match(ran.stdout, new RegExp(`done: a\\.mp4 -> ${result.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
      check(probe(result));
      decodesWhole(result);
    });
  }
});

test('splits to the interval, or from key frames with the real lengths', () => {
  const exact = jsonLines(run(['split', 'b.mp4', '--every', '2', '--json']).stdout);
  const pieces = exact.find((e) => e.event === 'done').outputs;
  assert.deepEqual(pieces.map((p) => p.split('/').at(-1)), ['b_分割_000.mp4', 'b_分割_001.mp4', 'b_分割_002.mp4']);
  pieces.forEach((piece, i) => near(Number(probe(piece).video.duration), [2, 2, 1][i], 0.04, piece));
  const fast = jsonLines(run(['split', 'b.mp4', '--every', '2', '--fast', '--json']).stdout);
  assert.ok(fast.find((e) => e.event === 'done').outputs.length >= 2, 'fast pieces are listed');
});

test('merges in the order given into the file named, and refuses to convert unasked', () => {
  const merged = run(['merge', 'a.mp4', 'b.mp4', '-o', 'both.mp4']);
  assert.equal(merged.status, 0, merged.stderr);
  // The check's plan, told before the start in the verbs' language.
  assert.match(merged.stdout, /plan: a\.mp4: Can be merged losslessly\n/);
  const result = probe(join(dir, 'both.mp4'));
  near(result.duration, 10, 0.1, 'merged length');
  decodesWhole(join(dir, 'both.mp4'));

  const again = run(['merge', 'a.mp4', 'b.mp4', '-o', 'both.mp4']);
  assert.equal(again.status, 1);
  assert.match(again.stderr, /the result file exists already: both\.mp4/);

  const unlike = run(['merge', 'a.mp4', 'long.mp4', '-o', 'mixed.mp4']);
  assert.equal(unlike.status, 1);
  assert.match(unlike.stderr, /add --convert/);
  assert.match(unlike.stderr, /1 file must be converted first: long\.mp4 \(differs in resolution\)/);
  const chinese = run(['merge', 'a.mp4', 'long.mp4', '-o', 'mixed.mp4'], { env: { LANG: 'zh_CN.UTF-8' } });
  assert.equal(chinese.status, 1);
  assert.match(chinese.stderr, /需要先转换 1 个文件：long\.mp4（分辨率不同）/);
  assert.equal(existsSync(join(dir, 'mixed.mp4')), false);
});

test('exit status: 0 for all done, 1 when a job fails (the others still run), 2 for a bad command line', () => {
  const mixed = run(['convert', 'a.mp4', 'missing.mp4', '--to', 'ts']);
  assert.equal(mixed.status, 1);
  assert.match(mixed.stdout, /done: a\.mp4 -> .*a\.ts/);
  assert.match(mixed.stderr, /failed: missing\.mp4: .*No such file or directory/);
  assert.match(mixed.stderr, /1 done, 1 failed, 0 cancelled/);
  // A cut reads its file itself: a range past the end is refused, and nothing is left.
  const past = run(['cut', 'a.mp4', '--from', '1', '--to', '99']);
  assert.equal(past.status, 1);
  assert.match(past.stderr, /failed: a\.mp4: 截取范围超出了视频长度/);
  assert.deepEqual(readdirSync(dir).filter((name) => name.includes('截取_1-99')), []);

  for (const words of [['convert', 'a.mp4'], ['convert', 'a.mp4', '--to', 'webm'], ['convert', '--to', 'mkv'],
    ['rotate', 'a.mp4', '--angle', '45'], ['frobnicate'], ['cut', 'a.mp4', '--from', '1']]) {
    const bad = run(words);
    assert.equal(bad.status, 2, `${words.join(' ')}: ${bad.stderr}`);
    assert.match(bad.stderr, /usage error: /, words.join(' '));
  }
  const help = run(['convert', '--help']);
  assert.equal(help.status, 0);
  assert.match(help.stdout, /--to/);
});

// [words, what the reason says]: every number on the command line is read
// whole and checked, and nothing is made of a refused one.
const REFUSED_NUMBERS = [
  [['volume', 'a.mp4', '--factor', 'nan'], /--factor: must be a number from 0 to 10/],
  [['volume', 'a.mp4', '--factor', 'inf'], /--factor: must be a number from 0 to 10/],
  [['volume', 'a.mp4', '--factor', '-0.5'], /--factor: must be a number from 0 to 10/],
  [['volume', 'a.mp4', '--factor', '1e400'], /--factor: must be a number from 0 to 10/],
  [['gif', 'a.mp4', '--seconds', 'infinity'], /--seconds: must be a number from 0.01 to 86400/],
  [['gif', 'a.mp4', '--seconds', '0'], /--seconds: must be a number from 0.01 to 86400/],
  [['gif', 'a.mp4', '--fps', '2.5'], /--fps: must be a whole number from 1 to 60/],
  [['bitrate', 'a.mp4', '--kbps', 'nan'], /--kbps: must be a whole number from 1 to 1000000/],
  [['resize', 'a.mp4', '--size', '99999x120'], /--size: must be a whole number from 1 to 16384/],
  [['watermark', 'a.mp4', '--text', 'x', '--x', '99999'], /--x: must be a whole number from 0 to 16384/],
  [['convert', 'a.mp4', '--to', 'mkv', '--jobs', '1e9'], /--jobs: must be a whole number from 1 to 64/],
];

test('numbers are refused with the reason when they are no number, endless or past the limits', async (t) => {
  for (const [words, reason] of REFUSED_NUMBERS) {
    await t.test(words.join(' '), () => {
      const before = readdirSync(dir).sort();
      const ran = run(words);
      assert.equal(ran.status, 2, ran.stderr);
      assert.match(ran.stderr, reason);
      assert.deepEqual(readdirSync(dir).sort(), before, 'nothing is made');
    });
  }
  const chinese = run(['volume', 'a.mp4', '--factor', 'nan'], { env: { LANG: 'zh_CN.UTF-8' } });
  assert.equal(chinese.status, 2);
  assert.match(chinese.stderr, /--factor: 须为 0 到 10 之间的数/);
});

test('an option that means nothing for a verb is refused, and nothing is made', () => {
  for (const words of [['gif', 'a.mp4', '--audio'], ['info', 'a.mp4', '--to', 'mkv'], ['rotate', 'a.mp4', '--angle', '90', '--factor', '2']]) {
    const before = readdirSync(dir).sort();
    const ran = run(words);
    assert.equal(ran.status, 2, `${words.join(' ')}: ${ran.stderr}`);
    assert.match(ran.stderr, new RegExp(words.at(-1) === '--audio' ? '--audio' : words.at(-2)));
    assert.deepEqual(readdirSync(dir).sort(), before, 'nothing is made');
  }
});

test('texts follow the language the user chose', () => {
  const chinese = run(['convert', 'missing.mp4', '--to', 'mkv'], { env: { LANG: 'zh_CN.UTF-8' } });
  assert.equal(chinese.status, 1);
  assert.match(chinese.stderr, /失败：missing\.mp4：文件不存在或无法读取/);
  assert.match(chinese.stderr, /0 个完成，1 个失败，0 个已取消/);
  const usage = run(['split', 'a.mp4'], { env: { LANG: 'zh_CN.UTF-8' } });
  assert.equal(usage.status, 2);
  assert.match(usage.stderr, /用法错误：/);
});

test('--json: one object per line, progress that climbs, the result, the counts', () => {
  const ran = run(['convert', 'slow.mp4', '--to', 'wmv', '--json']);
  assert.equal(ran.status, 0, ran.stderr);
  const events = jsonLines(ran.stdout);
  // The plan comes first: the picture and the sound are encoded for WMV.
  assert.deepEqual(events[0], { event: 'plan', file: 'slow.mp4', text: 'Needs re-encoding' });
  assert.equal(events[1].event, 'start');
  const shares = events.filter((e) => e.event === 'progress').map((e) => e.percent);
  assert.ok(shares.length >= 3, `progress events: ${shares}`);
  assert.deepEqual([...shares].sort((x, y) => x - y), shares, 'the share only climbs');
  assert.ok(events.some((e) => e.event === 'progress' && e.secondsLeft > 0), 'a time left is told');
  assert.deepEqual(events.at(-2), { event: 'done', file: 'slow.mp4', outputs: [join(dir, 'slow.wmv')] });
  assert.deepEqual(events.at(-1), { event: 'summary', done: 1, failed: 0, cancelled: 0 });
});

test('on a terminal the bar redraws itself with the share and the time left', () => {
  cpSync(join(dir, 'slow.mp4'), join(dir, 'bar.mp4'));
  const shown = spawnSync('script', ['-qfec', `${binary} convert bar.mp4 --to wmv`, '/dev/null'],
    { cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 120000 });
  assert.equal(shown.status, 0, shown.stdout);
  const frames = shown.stdout.split('\r\u001b[K').filter((f) => f.includes('%'));
  const shares = frames.map((f) => Number(/(\d+\.\d)%/.exec(f)?.[1]));
  assert.ok(frames.length >= 3, `bar drawn ${frames.length} times: ${JSON.stringify(shown.stdout)}`);
  assert.ok(shares.at(-1) > shares[0], `the bar moves: ${shares}`);
  assert.ok(frames.some((f) => /█+░*/.test(f) && /about \d+:\d\d left/.test(f)), 'bar and time left');
  assert.match(shown.stdout, /done: bar\.mp4 -> .*bar\.wmv/);
});

test('several files at once, named on standard input', () => {
  for (const name of ['c1.mp4', 'c2.mp4', 'c3.mp4']) cpSync(join(dir, 'long.mp4'), join(dir, name));
  const ran = run(['convert', '-', '--to', 'm4a', '--jobs', '2', '--json'], { input: 'c1.mp4\nc2.mp4\n\nc3.mp4\n' });
  assert.equal(ran.status, 0, ran.stderr);
  const events = jsonLines(ran.stdout);
  const firstDone = events.findIndex((e) => e.event === 'done');
  assert.equal(events.slice(0, firstDone).filter((e) => e.event === 'start').length, 2, 'two run at once');
  assert.deepEqual(events.filter((e) => e.event === 'done').map((e) => e.file).sort(), ['c1.mp4', 'c2.mp4', 'c3.mp4']);
  for (const name of ['c1.m4a', 'c2.m4a', 'c3.m4a']) assert.equal(probe(join(dir, name)).video, undefined);
});

test('an interrupt cancels the running job and leaves nothing behind', async () => {
  const child = spawn(binary, ['convert', 'long.mp4', '--to', 'mov', '--json'], { cwd: dir, env: { ...process.env, LANG: 'C.UTF-8' } });
  let out = '';
  const status = new Promise((resolve) => child.on('close', resolve));
  await new Promise((resolve) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('"event":"progress"')) resolve();
    });
  });
  child.kill('SIGINT');
  assert.equal(await status, 1);
  const events = jsonLines(out);
  assert.ok(events.some((e) => e.event === 'cancelled' && e.file === 'long.mp4'), out);
  assert.deepEqual(events.at(-1), { event: 'summary', done: 0, failed: 0, cancelled: 1 });
  assert.equal(existsSync(join(dir, 'long.mov')), false);
  assert.deepEqual(readdirSync(dir).filter((n) => n.startsWith('.vt-')), [], 'no work files');
  const tools = spawnSync('pgrep', ['-f', `${dir}/long.mp4`], { encoding: 'utf8' });
  assert.equal(tools.stdout.trim(), '', 'no tool left running');
});

// Resolves once the program has blocked the stop signals in its first
// thread, before it starts any other: from then on the program itself
// decides what a stop does (before it, the signal's default action would end
// it, which is not what is tested here).
async function signalsTaken(pid) {
  const sigint = 1n << 1n;
  for (;;) {
    let status = '';
    try {
      status = readFileSync(`/proc/${pid}/status`, 'utf8');
    } catch {
      return;
    }
    if ((BigInt(`0x${/SigBlk:\s*([0-9a-f]+)/.exec(status)[1]}`) & sigint) !== 0n) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('a stop is heard while a list is read from a pipe that stays open', async (t) => {
  cpSync(join(dir, 'a.mp4'), join(dir, 'listed.mp4'));
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    await t.test(signal, async () => {
      const child = spawn(binary, ['convert', '-', '--to', 'mkv'], { cwd: dir, env: { ...process.env, LANG: 'C.UTF-8' } });
      child.stdin.write('listed.mp4\n');
      let err = '';
      child.stderr.on('data', (chunk) => { err += chunk; });
      const ended = new Promise((resolve) => child.on('close', (code, killed) => resolve({ code, killed })));
      await signalsTaken(child.pid);
      child.kill(signal);
      // A program that does not hear the stop is ended here, and fails.
      const guard = setTimeout(() => child.kill('SIGKILL'), 30000);
      const { code, killed } = await ended;
      clearTimeout(guard);
      child.stdin.destroy();
      assert.deepEqual({ code, killed }, { code: 1, killed: null }, err);
      assert.match(err, /interrupted, cancelling/);
      assert.equal(existsSync(join(dir, 'listed.mkv')), false);
    });
  }
});

test('lists are bounded: an endless list is refused with the reason, not read into memory', async (t) => {
  cpSync(join(dir, 'a.mp4'), join(dir, 'listed.mp4'));
  const cases = [
    [['convert', '--files-from', '/dev/zero', '--to', 'mkv'], undefined, /usage error: \/dev\/zero: line 1 of the list is longer than 4096 bytes/],
    [['convert', '-', '--to', 'mkv'], 'listed.mp4\n'.repeat(100001), /usage error: more than 100000 files/],
    [['convert', '-', '--to', 'mkv'], `${'x'.repeat(5000)}\n`, /usage error: -: line 1 of the list is longer than 4096 bytes/],
    [['convert', '-', '--to', 'mkv'], 'listed.mp4\nb\0.mp4\n', /usage error: -: line 2 of the list holds a NUL byte/],
  ];
  for (const [words, input, reason] of cases) {
    await t.test(`${words.join(' ')} ${input ? input.slice(0, 12) : ''}`, () => {
      const ran = spawnSync(binary, words, {
        cwd: dir, input, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 60000, maxBuffer: 1 << 20,
      });
      assert.equal(ran.status, 2, `${ran.signal} ${ran.stderr}`);
      assert.match(ran.stderr, reason);
      assert.equal(existsSync(join(dir, 'listed.mkv')), false);
    });
  }
});

test('a reader of --json that goes away ends the run as a cancel: the counts on standard error, nothing left', async () => {
  cpSync(join(dir, 'long.mp4'), join(dir, 'piped.mp4'));
  const child = spawn(binary, ['convert', 'piped.mp4', '--to', 'mov', '--json'], { cwd: dir, env: { ...process.env, LANG: 'C.UTF-8' } });
  let err = '';
  child.stderr.on('data', (chunk) => { err += chunk; });
  const ended = new Promise((resolve) => child.on('close', (code, killed) => resolve({ code, killed })));
  // Like `| head -1`: the first line is read, then the pipe is closed.
  await new Promise((resolve) => child.stdout.once('data', resolve));
  child.stdout.destroy();
  const { code, killed } = await ended;
  assert.deepEqual({ code, killed }, { code: 1, killed: null }, err);
  assert.match(err, /0 done, 0 failed, 1 cancelled/);
  assert.equal(existsSync(join(dir, 'piped.mov')), false);
  assert.deepEqual(readdirSync(dir).filter((n) => n.startsWith('.vt-')), [], 'no work files');
});

// Names are bytes. Each holds something that a quoting, a list line, a
// JSON text or a UTF-8 decoder could get wrong; the last two are no UTF-8 and
// a name that really holds the code point the program marks a byte with.
const ODD_NAMES = [
  Buffer.from('say "hi".mp4'),
  Buffer.from("it's a\\b.mp4"),
  Buffer.from('tab\there.mp4'),
  Buffer.from('line\nbreak.mp4'),
  Buffer.from('bell\u0007.mp4'),
  Buffer.concat([Buffer.from('caf'), Buffer.from([0xe9]), Buffer.from('.mp4')]),
  Buffer.from('mark\u{10FF80}.mp4'),
];

// The bytes a JSON text names: \udcXX is the byte XX (surrogateescape), the
// rest is UTF-8.
function bytesOf(text) {
  const parts = [];
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit >= 0xdc80 && unit <= 0xdcff) {
      parts.push(Buffer.from([unit - 0xdc00]));
    } else {
      const c = text.codePointAt(i);
      if (c > 0xffff) i += 1;
      parts.push(Buffer.from(String.fromCodePoint(c)));
    }
  }
  return Buffer.concat(parts);
}

// Runs the program with words that may be bytes (Buffers), which Node cannot
// put on a command line itself: bash turns them back from hex.
function runBytes(words, { input } = {}) {
  const script = 'b=$1; shift; args=(); for a; do if [[ $a == hex:* ]]; then '
    + 'printf -v a "$(sed "s/../\\\\\\\\x&/g" <<<"${a#hex:}")"; fi; args+=("$a"); done; exec "$b" "${args[@]}"';
  const argv = words.map((w) => (Buffer.isBuffer(w) ? `hex:${w.toString('hex')}` : w));
  const done = spawnSync('bash', ['-c', script, 'bash', binary, ...argv], {
    cwd: dir, input, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 120000,
  });
  return { status: done.status, stdout: done.stdout, stderr: done.stderr };
}

const inDir = (name) => Buffer.concat([Buffer.from(`${dir}/`), name]);

test('every name the file system allows is worked on and reported as its exact bytes', async (t) => {
  ODD_NAMES.forEach((name, i) => {
    copyFileSync(join(dir, 'a.mp4'), inDir(name));
    copyFileSync(join(dir, 'b.mp4'), inDir(Buffer.concat([Buffer.from(`${i}-`), name])));
  });
  for (const [i, name] of ODD_NAMES.entries()) {
    const second = Buffer.concat([Buffer.from(`${i}-`), name]);
    const merged = Buffer.from(`merged-${i}.mp4`);
    const cases = [
      [['convert', name, '--to', 'mkv', '--json'], 1],
      [['rotate', name, '--angle', '90', '--json'], 1],
      [['cut', name, '--from', '0.5', '--to', '1.5', '--json'], 1],
      [['split', name, '--every', '2', '--json'], 3],
      [['merge', name, second, '-o', merged, '--json'], 1],
    ];
    for (const [words, count] of cases) {
      await t.test(`${words[0]} ${JSON.stringify(name.toString('latin1'))}`, () => {
        const ran = runBytes(words);
        assert.equal(ran.status, 0, ran.stderr);
        const done = jsonLines(ran.stdout).find((e) => e.event === 'done');
        assert.ok(bytesOf(done.file).equals(name), `file ${JSON.stringify(done.file)}`);
        assert.equal(done.outputs.length, count);
        if (words[0] === 'merge') assert.ok(bytesOf(done.outputs[0]).equals(inDir(merged)));
        for (const output of done.outputs) {
          assert.ok(existsSync(bytesOf(output)), `${JSON.stringify(output)} is there`);
        }
      });
    }
    await t.test(`info ${JSON.stringify(name.toString('latin1'))}`, () => {
      const ran = runBytes(['info', name, '--json']);
      assert.equal(ran.status, 0, ran.stderr);
      const info = jsonLines(ran.stdout).find((e) => e.event === 'info');
      assert.ok(bytesOf(info.file).equals(name));
      assert.equal(info.facts.video.width, 320);
    });
  }
  await t.test('a list of such names', () => {
    const listed = ODD_NAMES.filter((name) => !name.includes('\n'));
    const list = Buffer.concat(listed.map((name) => Buffer.concat([name, Buffer.from('\n')])));
    const ran = runBytes(['convert', '-', '--to', 'ts', '--json'], { input: list });
    assert.equal(ran.status, 0, ran.stderr);
    const files = jsonLines(ran.stdout).filter((e) => e.event === 'done').map((e) => bytesOf(e.file).toString('hex'));
    assert.deepEqual(files.sort(), listed.map((name) => name.toString('hex')).sort());
  });
  await t.test('on a terminal or in a pipe a name is quoted when it holds what does not print plainly', () => {
    const quoted = runBytes(['convert', ODD_NAMES[0], ODD_NAMES[5], '--to', 'mov']);
    assert.equal(quoted.status, 0, quoted.stderr);
    assert.match(quoted.stdout, /^done: "say \\"hi\\"\.mp4" -> ".*\/say \\"hi\\"\.mov"$/m);
    assert.match(quoted.stdout, /^done: "caf\\xE9\.mp4" -> ".*\/caf\\xE9\.mov"$/m);
  });
});

test('GNU parallel spreads conversions over the logins it is given, and counts the failures', () => {
  const names = ['p1.mp4', 'p2.mp4', 'p3.mp4'];
  for (const name of names) cpSync(join(dir, 'a.mp4'), join(dir, name));
  const spread = spawnSync('parallel', ['--will-cite', '--sshlogin', ':', '--jobs', '2', '--halt', 'never',
    binary, 'convert', '{}', '--to', 'mkv', '--json', ':::', ...names.map((n) => join(dir, n)), join(dir, 'nothing.mp4')],
  { cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 120000 });
  assert.equal(spread.status, 1, `one job failed: ${spread.stderr}`);
  const events = jsonLines(spread.stdout);
  assert.equal(events.filter((e) => e.event === 'done').length, 3);
  assert.equal(events.filter((e) => e.event === 'failed').length, 1);
  for (const name of names) decodesWhole(join(dir, name.replace('.mp4', '.mkv')));
});

test('info tells each file\'s streams, and which it cannot read', () => {
  const ran = run(['info', 'a.mp4', 'logo.png', 'missing.mp4', '--json']);
  assert.equal(ran.status, 1);
  const events = jsonLines(ran.stdout);
  const a = events.find((e) => e.event === 'info' && e.file === 'a.mp4');
  assert.equal(a.facts.video.codec, 'h264');
  assert.deepEqual([a.facts.video.width, a.facts.video.height], [320, 240]);
  assert.equal(a.facts.audio.codec, 'aac');
  const missing = events.find((e) => e.event === 'failed' && e.file === 'missing.mp4');
  assert.equal(missing?.kind, 'missing', 'the failure says its kind');
  const plain = run(['info', 'a.mp4']);
  assert.equal(plain.status, 0);
  assert.match(plain.stdout, /a\.mp4\n {2}duration: 5(\.0+)? s\n {2}video: h264 320x240 25(\.0+)? fps yuv420p\n {2}audio: aac 44100 Hz mono/);
});

test('info on more files than one description takes: each file keeps its own facts, in order', () => {
  // Two shapes in turn, past a few groups of files, and one unreadable among them.
  makeClip('tiny.mp4', { size: '160x96', seconds: 1, sound: false });
  const names = [];
  for (let k = 0; k < 40; ++k) {
    const name = `many${k}.mp4`;
    copyFileSync(join(dir, k % 2 ? 'tiny.mp4' : 'a.mp4'), join(dir, name));
    names.push(name);
  }
  names.splice(23, 0, 'missing.mp4');
  const ran = run(['info', ...names, '--json']);
  assert.equal(ran.status, 1);
  const events = jsonLines(ran.stdout).filter((e) => e.event === 'info' || e.event === 'failed');
  assert.deepEqual(events.map((e) => e.file), names);
  for (const event of events) {
    if (event.file === 'missing.mp4') {
      assert.equal(event.event, 'failed');
      continue;
    }
    const tiny = Number(event.file.match(/\d+/)[0]) % 2 === 1;
    assert.deepEqual([event.facts.video.width, event.facts.video.height], tiny ? [160, 96] : [320, 240], event.file);
    assert.equal(event.facts.audio === undefined || event.facts.audio === null, tiny, event.file);
  }
});
