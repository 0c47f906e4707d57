// The change verbs (resize, rotate, mirror, volume, bitrate, gif, watermark)
// on the kinds of files people have, through the real program and the real
// tool: each result read back with ffprobe, field by field, against its
// source — the picture's codec and shape, every sound track and subtitle
// kept, the bitrate reached — and the refusals that leave nothing behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.VIDEOTOOLS_BINARY;
let dir;

function ffmpeg(args) {
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: dir, encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
}

const picture = (size, seconds) => ['-f', 'lavfi', '-i', `testsrc2=size=${size}:rate=25:duration=${seconds}`];
const tone = (frequency, seconds) => ['-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`];
// Two stereo AAC tracks at 192 kb/s, English and Japanese.
const twoTracks = [
  '-c:a', 'aac', '-b:a', '192k', '-ac', '2',
  '-metadata:s:a:0', 'language=eng', '-metadata:s:a:1', 'language=jpn',
];

before(() => {
  assert.ok(binary, 'VIDEOTOOLS_BINARY names the built program');
  dir = mkdtempSync(join(tmpdir(), 'change-verbs-'));
  // Eight busy seconds at 640x360: long enough for a bitrate to be measured.
  ffmpeg([...picture('640x360', 8), ...tone(440, 8), ...tone(660, 8),
    '-map', '0', '-map', '1', '-map', '2', '-c:v', 'libx264', '-preset', 'veryfast', '-b:v', '3000k', ...twoTracks,
    'film.ts']);
  writeFileSync(join(dir, 'film.srt'), '1\n00:00:00,500 --> 00:00:02,000\nHello\n\n2\n00:00:02,500 --> 00:00:03,000\nBye\n');
  ffmpeg([...picture('320x240', 3), ...tone(440, 3), ...tone(660, 3), '-i', 'film.srt',
    '-map', '0', '-map', '1', '-map', '2', '-map', '3', '-c:v', 'libx264', '-preset', 'veryfast', ...twoTracks,
    '-c:s', 'srt', '-metadata:s:s:0', 'language=chi', 'film.mkv']);
  ffmpeg([...picture('320x240', 3), ...tone(440, 3),
    '-c:v', 'mpeg2video', '-b:v', '2000k', '-c:a', 'mp2', '-b:a', '224k', '-f', 'mpeg', 'dvd.mpg']);
  // DV's 16:9 PAL picture: 720x576 stored, pixels 64:45 wide.
  ffmpeg([...picture('720x576', 2), ...tone(440, 2), '-vf', 'setsar=64/45',
    '-c:v', 'libx264', '-preset', 'veryfast', '-c:a', 'aac', '-shortest', 'dv.mp4']);
  ffmpeg([...tone(440, 3), '-c:a', 'aac', '-b:a', '192k', 'song.m4a']);
  ffmpeg([...picture('320x240', 2), ...tone(440, 2), '-c:v', 'libx265', '-pix_fmt', 'yuv420p10le',
    '-x265-params', 'log-level=error', '-c:a', 'aac', '-shortest', 'hevc.mp4']);
  ffmpeg([...picture('320x240', 2), ...tone(440, 2), '-c:v', 'wmv2', '-c:a', 'wmav2', '-shortest', 'old.wmv']);
  ffmpeg(['-f', 'lavfi', '-i', 'color=red:size=32x16', '-frames:v', '1', 'logo.png']);
});

after(() => rmSync(dir, { recursive: true, force: true }));

function run(args) {
  const done = spawnSync(binary, args, {
    cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 300000,
  });
  return { status: done.status, stdout: done.stdout, stderr: done.stderr };
}

function probe(name) {
  const read = spawnSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-of', 'json', join(dir, name)],
    { encoding: 'utf8' });
  assert.equal(read.status, 0, `${name}: ${read.stderr}`);
  const facts = JSON.parse(read.stdout);
  const of = (type) => facts.streams.filter((s) => s.codec_type === type);
  return { name, video: of('video'), audio: of('audio'), subtitles: of('subtitle'), format: facts.format };
}

// The picture's own bitrate in kb/s: its packets over its length.
function pictureKbps(name) {
  const read = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'packet=size',
    '-show_entries', 'format=duration', '-of', 'json', join(dir, name)], { encoding: 'utf8' });
  const facts = JSON.parse(read.stdout);
  const bytes = facts.packets.reduce((sum, p) => sum + Number(p.size), 0);
  return (bytes * 8) / 1000 / Number(facts.format.duration);
}

// Each sound track's bytes and bitrate in kb/s, from its packets (Matroska
// keeps no bitrate in its header).
function soundPackets(name) {
  const read = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'a', '-show_entries', 'packet=stream_index,size',
    '-show_entries', 'format=duration', '-of', 'json', join(dir, name)], { encoding: 'utf8' });
  const facts = JSON.parse(read.stdout);
  const bytes = new Map();
  for (const p of facts.packets) bytes.set(p.stream_index, (bytes.get(p.stream_index) ?? 0) + Number(p.size));
  return [...bytes.keys()].sort((a, b) => a - b).map((k) => ({
    bytes: bytes.get(k), kbps: Math.round((bytes.get(k) * 8) / 1000 / Number(facts.format.duration)),
  }));
}

// What a result's sound tracks are: codec, channels, bytes, bitrate (kb/s) and language.
const tracks = (result) => {
  const packets = soundPackets(result.name);
  return result.audio.map((s, i) => ({ codec: s.codec_name, channels: s.channels, ...packets[i], language: s.tags?.language }));
};
const near = (value, expected, within, what) =>
  assert.ok(Math.abs(value - expected) <= within, `${what}: ${value} against ${expected} ± ${within}`);

// The sound copied: the same tracks with the same codec, channels and
// languages, each the same bytes (so the same bitrate).
function soundCopied(result, source) {
  const got = tracks(result);
  const had = tracks(source);
  const shape = ({ codec, channels, language }) => ({ codec, channels, language });
  assert.deepEqual(got.map(shape), had.map(shape));
  got.forEach((track, i) => near(track.bytes, had[i].bytes, had[i].bytes * 0.01, `track ${i} bytes`));
}

// A picture a player takes: H.264 in 4:2:0 at this size, square pixels.
function playablePicture(result, [width, height]) {
  assert.equal(result.video.length, 1);
  const [video] = result.video;
  assert.equal(video.codec_name, 'h264');
  assert.equal(video.pix_fmt, 'yuv420p');
  assert.deepEqual([video.width, video.height], [width, height]);
  assert.ok(['1:1', undefined, '0:1'].includes(video.sample_aspect_ratio), `SAR ${video.sample_aspect_ratio}`);
}

// [verb words, the result's name, what it must be against its source]
const CASES = [
  [['resize', 'film.ts', '--size', '320x180'], 'film_修改320x180.ts', (r, s) => {
    playablePicture(r, [320, 180]);
    soundCopied(r, s);
  }],
  [['rotate', 'film.ts', '--angle', '90'], 'film_旋转90.ts', (r, s) => {
    playablePicture(r, [360, 640]);
    soundCopied(r, s);
  }],
  [['rotate', 'film.mkv', '--angle', '270'], 'film_旋转270.mkv', (r, s) => {
    playablePicture(r, [240, 320]);
    soundCopied(r, s);
    assert.deepEqual(r.subtitles.map((t) => [t.codec_name, t.tags?.language]), [['subrip', 'chi']]);
  }],
  [['mirror', 'film.mkv', '--vertical'], 'film_翻转_垂直.mkv', (r, s) => {
    playablePicture(r, [320, 240]);
    soundCopied(r, s);
    assert.equal(r.subtitles.length, 1);
  }],
  [['watermark', 'film.mkv', '--text', 'hi'], 'film_加文字水印.mkv', (r, s) => {
    playablePicture(r, [320, 240]);
    soundCopied(r, s);
    assert.equal(r.subtitles.length, 1);
  }],
  [['watermark', 'film.mkv', '--image', 'logo.png', '--position', 'right_bottom'], 'film_加图片水印.mkv', (r, s) => {
    playablePicture(r, [320, 240]);
    soundCopied(r, s);
    assert.equal(r.subtitles.length, 1);
  }],
  [['volume', 'film.mkv', '--factor', '0.5'], 'film_音量0.5.mkv', (r, s) => {
    assert.deepEqual(r.video.map((v) => [v.codec_name, v.width, v.height]), [['h264', 320, 240]]);
    const got = tracks(r);
    assert.deepEqual(got.map((t) => [t.codec, t.channels, t.language]), [['aac', 2, 'eng'], ['aac', 2, 'jpn']]);
    assert.equal(r.subtitles.length, 1);
    got.forEach((t, i) => assert.ok(t.kbps >= tracks(s)[i].kbps * 0.97, `track ${i} at ${t.kbps} kb/s`));
  }],
  [['volume', 'film.ts', '--factor', '2'], 'film_音量2.ts', (r, s) => {
    assert.equal(r.video[0].codec_name, 'h264');
    const got = tracks(r);
    assert.deepEqual(got.map((t) => [t.codec, t.language]), [['aac', 'eng'], ['aac', 'jpn']]);
    got.forEach((t, i) => assert.ok(t.kbps >= tracks(s)[i].kbps * 0.97, `track ${i} at ${t.kbps} kb/s`));
  }],
  // MPEG-PS holds no H.264: the result goes into Matroska, its MP2 copied.
  [['resize', 'dvd.mpg', '--size', '160x120'], 'dvd_修改160x120.mkv', (r, s) => {
    playablePicture(r, [160, 120]);
    soundCopied(r, s);
  }],
  // Its volume keeps the MP2 at no lower a bitrate, and the MPEG-2 picture; in Matroska.
  [['volume', 'dvd.mpg', '--factor', '0.5'], 'dvd_音量0.5.mkv', (r) => {
    assert.deepEqual(r.video.map((v) => [v.codec_name, v.width, v.height]), [['mpeg2video', 320, 240]]);
    assert.equal(r.audio.length, 1);
    assert.equal(r.audio[0].codec_name, 'mp2');
    assert.ok(tracks(r)[0].kbps >= 224 * 0.97, `MP2 at ${tracks(r)[0].kbps} kb/s`);
  }],
  [['bitrate', 'film.ts', '--kbps', '500'], 'film_码率_500.ts', (r, s) => {
    assert.equal(r.video[0].codec_name, 'h264');
    near(pictureKbps('film_码率_500.ts'), 500, 50, 'picture bitrate');
    soundCopied(r, s);
    assert.ok(Number(r.format.size) < Number(s.format.size), 'the file is smaller');
  }],
  // HEVC stays HEVC, ten bits and tagged for Apple's players.
  [['rotate', 'hevc.mp4', '--angle', '90'], 'hevc_旋转90.mp4', (r, s) => {
    assert.deepEqual(r.video.map((v) => [v.codec_name, v.codec_tag_string, v.pix_fmt, v.width, v.height]),
      [['hevc', 'hvc1', 'yuv420p10le', 240, 320]]);
    soundCopied(r, s);
  }],
  // ASF holds no H.264 a player reads: Matroska, the WMA copied.
  [['mirror', 'old.wmv', '--horizontal'], 'old_翻转_水平.mkv', (r, s) => {
    playablePicture(r, [320, 240]);
    soundCopied(r, s);
  }],
  // Anamorphic 16:9: shown 1024x576, and so are the GIF and the resize.
  [['gif', 'dv.mp4', '--width', '320', '--seconds', '1'], 'dv.gif', (r) => {
    const [gif] = r.video;
    assert.equal(gif.width, 320);
    near(gif.height, 180, 1, 'GIF height');
  }],
  [['resize', 'dv.mp4', '--size', '640x360'], 'dv_修改640x360.mp4', (r) => playablePicture(r, [640, 360])],
];

test('each change verb keeps what the file holds and writes a picture players take', async (t) => {
  for (const [words, name, check] of CASES) {
    await t.test(words.join(' '), () => {
      const ran = run(words);
      assert.equal(ran.status, 0, ran.stderr);
      assert.ok(existsSync(join(dir, name)), `${name} in ${readdirSync(dir).join(', ')}`);
      check(probe(name), probe(words[1]));
    });
  }
});

test('a bitrate at or above the picture\'s own is refused before the run, and nothing is made', () => {
  const ran = run(['bitrate', 'film.ts', '--kbps', '20000']);
  assert.equal(ran.status, 1);
  assert.match(ran.stderr, /film\.ts: 目标码率 20000 kb\/s 不低于原视频画面的码率/);
  assert.equal(existsSync(join(dir, 'film_码率_20000.ts')), false);
});

test('a picture operation on a file without a picture is refused with the reason, and nothing is made', async (t) => {
  const before = readdirSync(dir).sort();
  for (const [words, reason] of [
    [['resize', 'song.m4a', '--size', '320x240'], '修改尺寸'],
    [['rotate', 'song.m4a', '--angle', '90'], '旋转'],
    [['mirror', 'song.m4a', '--horizontal'], '视频翻转'],
    [['bitrate', 'song.m4a', '--kbps', '100'], '修改码率'],
    [['gif', 'song.m4a'], '生成GIF'],
    [['watermark', 'song.m4a', '--text', 'hi'], '添加水印'],
  ]) {
    await t.test(words.join(' '), () => {
      const ran = run(words);
      assert.equal(ran.status, 1, ran.stdout);
      assert.match(ran.stderr, new RegExp(`song\\.m4a: 这个文件没有画面，无法${reason}`));
    });
  }
  assert.deepEqual(readdirSync(dir).sort(), before);
  // Its volume can change.
  const louder = run(['volume', 'song.m4a', '--factor', '2']);
  assert.equal(louder.status, 0, louder.stderr);
  const song = probe('song_音量2.m4a');
  assert.deepEqual([song.video.length, song.audio[0].codec_name], [0, 'aac']);
  assert.ok(statSync(join(dir, 'song_音量2.m4a')).size > 0);
});
