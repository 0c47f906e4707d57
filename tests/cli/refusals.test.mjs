// Files that a stream copy turns into a good result, shaped like those
// people bring, converted and changed through the real program and the real
// tool: a TS announcing a sound track it never fills, a fragmented MP4 cut
// from a live recording (it starts at 66 s and its container counts that
// in), an ADTS file whose length the tool estimates from its first frames,
// a 96 kHz FLAC for targets whose sound encoders take no such rate, and an
// XviD AVI whose pictures carry no presentation times. Each result is read
// back with ffprobe.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const binary = process.env.VIDEOTOOLS_BINARY;
let dir;

function ffmpeg(args) {
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y', ...args], { cwd: dir, encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
}

// The fragments of a fragmented MP4 from the N-th on, behind its header
// (ftyp and moov): what a recording joined late holds.
function dropFragments(from, to, count) {
  const bytes = readFileSync(join(dir, from));
  const head = [];
  const fragments = [];
  let moof = null;
  for (let at = 0; at < bytes.length;) {
    const size = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const box = bytes.subarray(at, at + size);
    if (type === 'ftyp' || type === 'moov') head.push(box);
    else if (type === 'moof') moof = box;
    else if (type === 'mdat' && moof) fragments.push(Buffer.concat([moof, box]));
    at += size;
  }
  writeFileSync(join(dir, to), Buffer.concat([...head, ...fragments.slice(count)]));
}

before(() => {
  assert.ok(binary, 'VIDEOTOOLS_BINARY names the built program');
  dir = mkdtempSync(join(tmpdir(), 'refusals-'));
  // The sound track's every packet dropped: the TS announces it, holds none.
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:d=3', '-f', 'lavfi', '-i', 'sine=d=3',
    '-map', '0:v', '-map', '1:a', '-c:v', 'libx264', '-preset', 'veryfast', '-c:a', 'aac',
    '-bsf:a', 'noise=dropamount=1', 'silent-track.ts']);
  // 72 one-second fragments; the last 6 kept.
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:d=72', '-f', 'lavfi', '-i', 'sine=d=72:sample_rate=8000',
    '-c:v', 'libx264', '-preset', 'veryfast', '-g', '5', '-c:a', 'aac', '-b:a', '16k',
    '-movflags', 'frag_keyframe+empty_moov+default_base_moof', 'recording.mp4']);
  dropFragments('recording.mp4', 'late.mp4', 66);
  // Three quiet seconds first: the estimate from them is far too long.
  ffmpeg(['-f', 'lavfi', '-i', 'anoisesrc=d=7:a=1:r=48000', '-f', 'lavfi', '-i', 'anullsrc=r=48000:cl=mono',
    '-filter_complex', '[1]atrim=0:3[s];[s][0]concat=n=2:v=0:a=1', '-c:a', 'aac', '-q:a', '2', 'estimated.aac']);
  ffmpeg(['-f', 'lavfi', '-i', 'sine=d=3:sample_rate=96000', '-c:a', 'flac', 'studio.flac']);
  ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:d=3', '-f', 'lavfi', '-i', 'sine=d=3',
    '-c:v', 'mpeg4', '-vtag', 'XVID', '-bf', '2', '-q:v', '4', '-c:a', 'libmp3lame', 'xvid.avi']);
});

after(() => rmSync(dir, { recursive: true, force: true }));

function run(args) {
  const done = spawnSync(binary, args, {
    cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8' }, timeout: 300000,
  });
  return { status: done.status, stdout: done.stdout, stderr: done.stderr };
}

// Streams, length by the container and by the last packet, packets per stream.
function probe(name) {
  const read = spawnSync('ffprobe', ['-v', 'error', '-show_streams', '-show_format', '-count_packets',
    '-of', 'json', join(dir, name)], { encoding: 'utf8' });
  assert.equal(read.status, 0, `${name}: ${read.stderr}`);
  const facts = JSON.parse(read.stdout);
  const of = (type) => facts.streams.filter((s) => s.codec_type === type);
  return { video: of('video'), audio: of('audio'), duration: Number(facts.format.duration) };
}

// Each job: the verb's arguments, the result's name, and what it must hold.
const jobs = [
  {
    name: 'a TS whose sound track carries nothing converts to MP4 without it',
    args: ['convert', 'silent-track.ts', '--to', 'mp4'], result: 'silent-track.mp4',
    check: (r) => {
      assert.deepEqual(r.video.map((s) => s.codec_name), ['h264']);
      assert.equal(r.audio.length, 0);
      assert.equal(Number(r.video[0].nb_read_packets), 75);
    },
  },
  {
    name: 'a TS whose sound track carries nothing is resized without it',
    args: ['resize', 'silent-track.ts', '--size', '80x60'], result: 'silent-track_修改80x60.ts',
    check: (r) => {
      assert.equal(r.video[0].width, 80);
      assert.equal(r.audio.length, 0);
      assert.equal(Number(r.video[0].nb_read_packets), 75);
    },
  },
  {
    name: 'a fragmented MP4 starting at 66 s converts to its 6 s',
    args: ['convert', 'late.mp4', '--to', 'mkv'], result: 'late.mkv',
    check: (r) => {
      assert.equal(Number(r.video[0].nb_read_packets), 30);
      assert.equal(r.audio.length, 1);
      assert.ok(Math.abs(r.duration - 6.4) < 0.3, `lasts ${r.duration} s`);
    },
  },
  {
    name: 'a fragmented MP4 starting at 66 s has its volume changed',
    args: ['volume', 'late.mp4', '--factor', '2'], result: 'late_音量2.mp4',
    check: (r) => {
      assert.equal(Number(r.video[0].nb_read_packets), 30);
      assert.equal(r.audio[0].codec_name, 'aac');
      assert.ok(Math.abs(r.duration - 6.4) < 0.3, `lasts ${r.duration} s`);
    },
  },
  {
    name: 'an ADTS file whose length is misestimated converts to M4A of its 10 s',
    args: ['convert', 'estimated.aac', '--to', 'm4a'], result: 'estimated.m4a',
    check: (r) => {
      assert.equal(r.audio[0].codec_name, 'aac');
      assert.ok(Math.abs(r.duration - 10) < 0.2, `lasts ${r.duration} s`);
    },
  },
  {
    name: 'an ADTS file whose length is misestimated has its volume changed',
    args: ['volume', 'estimated.aac', '--factor', '0.5'], result: 'estimated_音量0.5.aac',
    check: (r) => {
      assert.equal(r.audio[0].codec_name, 'aac');
      // 10 s of 1024-sample frames at 48 kHz, and the encoder's priming one.
      assert.ok(Math.abs(Number(r.audio[0].nb_read_packets) - 470) <= 3, r.audio[0].nb_read_packets);
    },
  },
  {
    name: '96 kHz FLAC converts to WMV at 48 kHz',
    args: ['convert', 'studio.flac', '--to', 'wmv'], result: 'studio.wmv',
    check: (r) => {
      assert.equal(r.audio[0].codec_name, 'wmav2');
      assert.equal(r.audio[0].sample_rate, '48000');
      assert.ok(Math.abs(r.duration - 3) < 0.2, `lasts ${r.duration} s`);
    },
  },
  {
    name: '96 kHz FLAC converts to MP3 at 48 kHz',
    args: ['convert', 'studio.flac', '--to', 'mp3'], result: 'studio.mp3',
    check: (r) => {
      assert.equal(r.audio[0].codec_name, 'mp3');
      assert.equal(r.audio[0].sample_rate, '48000');
    },
  },
  {
    name: 'an XviD AVI with B-frames converts to MKV by copy',
    args: ['convert', 'xvid.avi', '--to', 'mkv'], result: 'xvid.mkv',
    check: (r) => {
      assert.equal(r.video[0].codec_name, 'mpeg4');
      assert.equal(Number(r.video[0].nb_read_packets), 75);
      assert.equal(r.audio[0].codec_name, 'mp3');
    },
  },
];

for (const job of jobs) {
  test(job.name, () => {
    const done = run(job.args);
    assert.equal(done.status, 0, done.stdout + done.stderr);
    job.check(probe(job.result));
  });
}
