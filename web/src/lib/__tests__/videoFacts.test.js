import { afterEach, describe, expect, it } from 'vitest'
import { setTranslateLanguage } from '../../i18n/translate.js'
import {
  aspectTag, codecDisplayName, formatBitrate, formatChannels, formatFrameRate, formatPictureSize, formatSampleRate,
  languageName, soundCodecName, subtitleCodecName, videoInfoRows,
} from '../videoFacts.js'

describe('codecDisplayName', () => {
  it.each([
    ['h264', 'H.264'],
    ['hevc', 'H.265'],
    ['mpeg4', 'MPEG-4'],
    ['vp9', 'VP9'],
    ['vp8', 'VP8'],
    ['av1', 'AV1'],
    ['mpeg2video', 'MPEG-2'],
    ['mpeg1video', 'MPEG-1'],
    ['wmv3', 'WMV9'],
    ['vc1', 'VC-1'],
    ['prores', 'ProRes'],
    ['mjpeg', 'MJPEG'],
    ['flv1', 'Sorenson H.263'],
    ['theora', 'Theora'],
    ['H264', 'H.264'],
    [' hevc ', 'H.265'],
    ['cinepak', 'CINEPAK'],
    ['', ''],
    [undefined, ''],
    [null, ''],
  ])('%j -> "%s"', (codec, name) => {
    expect(codecDisplayName(codec)).toBe(name)
  })
})

describe('unit formatters', () => {
  it.each([
    [formatBitrate, 2503, '2503 kb/s'],
    [formatBitrate, 127.6, '128 kb/s'],
    // The facts give 0 for a bitrate the tool did not print.
    [formatBitrate, 0, ''],
    [formatBitrate, '', ''],
    [formatBitrate, undefined, ''],
    [formatSampleRate, 48000, '48 kHz'],
    [formatSampleRate, 44100, '44.1 kHz'],
    [formatSampleRate, 22050, '22.05 kHz'],
    [formatSampleRate, 8000, '8 kHz'],
    [formatSampleRate, 0, '无音频'],
    [formatSampleRate, '', ''],
    [formatFrameRate, '25', '25 fps'],
    [formatFrameRate, '29.97', '29.97 fps'],
    [formatFrameRate, 30000 / 1001, '29.97 fps'],
    [formatFrameRate, 24000 / 1001, '23.976 fps'],
    [formatFrameRate, 0, ''],
    [formatFrameRate, '', ''],
    [formatFrameRate, null, ''],
    [formatChannels, [2, 'stereo'], '2 声道（立体声）'],
    [formatChannels, [1, 'mono'], '1 声道（单声道）'],
    [formatChannels, [6, '5.1(side)'], '6 声道（5.1(side)）'],
    [formatChannels, [3, '3 channels'], '3 声道'],
    [formatChannels, [2, ''], '2 声道'],
    [formatChannels, [0, ''], ''],
    [formatChannels, [undefined, undefined], ''],
    [formatPictureSize, [1280, 720], '1280×720'],
    [formatPictureSize, ['1920', '1080'], '1920×1080'],
    [formatPictureSize, ['', ''], ''],
    [formatPictureSize, [0, 720], ''],
    [soundCodecName, 'aac', 'AAC'],
    [soundCodecName, 'eac3', 'E-AC-3'],
    [soundCodecName, 'pcm_s16le', 'PCM'],
    [soundCodecName, 'nellymoser', 'NELLYMOSER'],
    [soundCodecName, '', ''],
    [subtitleCodecName, 'subrip', 'SRT'],
    [subtitleCodecName, 'mov_text', 'MP4 文字'],
    [subtitleCodecName, 'hdmv_pgs_subtitle', 'PGS 图形'],
    [subtitleCodecName, 'eia_608', 'EIA_608'],
    [languageName, 'chi', '中文'],
    [languageName, 'ENG', '英语'],
    [languageName, 'tlh', 'tlh'],
    [languageName, 'und', ''],
    [languageName, undefined, ''],
  ])('%o(%j) -> "%s"', (format, value, text) => {
    expect(Array.isArray(value) ? format(...value) : format(value)).toBe(text)
  })
})

describe('aspectTag', () => {
  it.each([
    [1920, 1080, '16:9'],
    [1280, 720, '16:9'],
    [1080, 1920, '9:16'],
    [1440, 1080, '4:3'],
    [640, 480, '4:3'],
    [1080, 1440, '3:4'],
    [1080, 1080, ''],
    [2560, 1080, ''],
    ['1920', '1080', '16:9'],
    ['', '', ''],
  ])('%s x %s -> "%s"', (w, h, tag) => {
    expect(aspectTag(w, h)).toBe(tag)
  })
})

// The facts "describe_media" answers with (src/media/stream_facts.cpp).
const FILM = {
  container: 'matroska,webm',
  duration: 3.02,
  bitrate: 1500,
  video: { codec: 'h264', profile: 'High', width: 1280, height: 720, frameRate: 25, bitrate: 0 },
  audio: { codec: 'aac', profile: 'LC', sampleRate: 48000, layout: 'stereo', channels: 2, bitrate: 0 },
  streams: [
    { index: 0, kind: 'video', codec: 'h264', width: 1280, height: 720, frameRate: 25 },
    { index: 1, kind: 'audio', codec: 'aac', language: 'chi', title: '国语', default: true, sampleRate: 48000, channels: 2, layout: 'stereo' },
    { index: 2, kind: 'audio', codec: 'ac3', language: 'eng', title: 'English', sampleRate: 48000, channels: 6, layout: '5.1(side)' },
    { index: 3, kind: 'subtitle', codec: 'subrip', language: 'chi' },
    { index: 4, kind: 'subtitle', codec: 'ass', language: 'eng', forced: true },
    { index: 5, kind: 'attachment', codec: 'ttf', filename: 'font.ttf' },
  ],
  chapters: [{ start: 0, end: 1, title: '一' }, { start: 1, end: 2, title: '二' }, { start: 2, end: 3, title: '三' }],
  tags: { title: 'Film' },
}
const MP4 = {
  container: 'mov,mp4,m4a,3gp,3g2,mj2',
  duration: 3,
  bitrate: 310,
  video: { codec: 'mpeg4', profile: 'Simple Profile', width: 320, height: 240, frameRate: 30000 / 1001, bitrate: 180 },
  audio: { codec: 'mp3', profile: '', sampleRate: 44100, layout: 'mono', channels: 1, bitrate: 128 },
  streams: [
    { index: 0, kind: 'video', codec: 'mpeg4', width: 320, height: 240 },
    { index: 1, kind: 'audio', codec: 'mp3', sampleRate: 44100, channels: 1, layout: 'mono' },
  ],
  chapters: [],
  tags: {},
}
const SILENT = { ...MP4, audio: null, streams: [MP4.streams[0]], bitrate: 200, video: { ...MP4.video, bitrate: 0 } }
const RECORD = { format: 'mkv', duration: 3, size: 1536 }

// {key: value} of the rows, and the lines of those that have them.
const shown = (rows) => Object.fromEntries(rows.map((row) => [row.key, row.value]))
const lines = (rows) => Object.fromEntries(rows.filter((row) => row.lines?.length).map((row) => [row.key, row.lines]))

describe('videoInfoRows', () => {
  it.each([
    ['a film with two tracks of sound, two subtitles and chapters', { ...RECORD }, FILM, {
      format: 'MKV', codec: 'H.264', resolution: '1280×720', framerate: '25 fps',
      // No bitrate of the picture's own: the whole file's.
      bitrate: '1500 kb/s', duration: '00:00:03', size: '1.5 KB',
      'audio-codec': 'AAC', channels: '2 声道（立体声）', samplerate: '48 kHz', 'audio-bitrate': '',
      chapters: '3 个', 'audio-tracks': '2 条', subtitles: '2 条',
    }],
    ['an MP4 whose picture and sound tell their bitrates', { format: 'mp4', duration: 3, size: 0 }, MP4, {
      format: 'MP4', codec: 'MPEG-4', resolution: '320×240', framerate: '29.97 fps', bitrate: '180 kb/s',
      duration: '00:00:03', size: '0 Bytes', 'audio-codec': 'MP3', channels: '1 声道（单声道）', samplerate: '44.1 kHz',
      'audio-bitrate': '128 kb/s', chapters: '无', 'audio-tracks': '1 条', subtitles: '无',
    }],
    ['a file without sound', { format: 'mp4', duration: 3, size: 0 }, SILENT, {
      format: 'MP4', codec: 'MPEG-4', resolution: '320×240', framerate: '29.97 fps', bitrate: '200 kb/s',
      duration: '00:00:03', size: '0 Bytes', 'audio-codec': '无音频', chapters: '无', subtitles: '无',
    }],
    ['a record whose facts have not come yet', { ...RECORD }, null, {
      format: 'MKV', codec: '', resolution: '', framerate: '', bitrate: '', duration: '00:00:03', size: '1.5 KB',
      'audio-codec': '', channels: '', samplerate: '', 'audio-bitrate': '',
    }],
  ])('%s', (_, record, facts, expected) => {
    const rows = videoInfoRows(record, facts)
    expect(shown(rows)).toEqual(expected)
    // The rows come in this order, whatever is known.
    expect(rows.map((row) => row.key)).toEqual(Object.keys(expected))
  })

  it('shows a turned phone clip at the size it plays at', () => {
    const turned = { ...FILM, streams: FILM.streams.map((s) => (s.kind === 'video' ? { ...s, rotation: -90 } : s)) }
    const byKey = Object.fromEntries(videoInfoRows(RECORD, turned).map((row) => [row.key, row]))
    expect([byKey.resolution.value, byKey.resolution.tag]).toEqual(['720×1280', '9:16'])
  })

  it('lists each track with its codec, channels, language, title and marks', () => {
    const rows = videoInfoRows(RECORD, FILM)
    expect(lines(rows)).toEqual({
      'audio-tracks': ['1. AAC 2 声道（立体声） 中文 “国语” 默认', '2. AC-3 6 声道（5.1(side)） 英语 “English”'],
      subtitles: ['1. SRT 中文', '2. ASS 英语 强制'],
    })
    const byKey = Object.fromEntries(rows.map((row) => [row.key, row]))
    expect([byKey.codec.note, byKey['audio-codec'].note, byKey.resolution.tag]).toEqual(['High', 'LC', '16:9'])
    expect(rows.filter((row) => row.wide).map((row) => row.key)).toEqual(['audio-tracks', 'subtitles'])
  })

  it.each([
    // Twelve rows of one column fill six lines; the tracks take a line each.
    ['a film', FILM, { 'audio-tracks': 2, subtitles: 2 }],
    // Eight rows before the subtitles: the chapters' row is alone on its line and takes it.
    ['a silent film with a subtitle', { ...SILENT, streams: [...SILENT.streams, FILM.streams[3]] }, { chapters: 2, subtitles: 2 }],
    ['a silent clip', SILENT, {}],
  ])('lays out %s in two columns, a wide row on a line of its own', (_, facts, wider) => {
    const rows = videoInfoRows(RECORD, facts)
    expect(Object.fromEntries(rows.filter((row) => row.span !== 1).map((row) => [row.key, row.span]))).toEqual(wider)
    let column = 0
    for (const row of rows) {
      expect(column + row.span, row.key).toBeLessThanOrEqual(2)
      column = (column + row.span) % 2
    }
  })

  it('labels every row in Chinese', () => {
    expect(videoInfoRows(RECORD, FILM).map((row) => row.label)).toEqual([
      '格式', '视频编码', '分辨率', '帧率', '比特率', '时长', '文件大小', '音频编码', '声道', '音频采样', '音频比特率', '章节',
      '音轨', '字幕',
    ])
  })
})

describe('videoInfoRows in English', () => {
  afterEach(() => setTranslateLanguage('zh-CN'))

  it.each([
    ['the film', FILM, {
      format: 'MKV', codec: 'H.264', resolution: '1280×720', framerate: '25 fps', bitrate: '1500 kb/s', duration: '00:00:03',
      size: '1.5 KB', 'audio-codec': 'AAC', channels: '2 channels (stereo)', samplerate: '48 kHz', 'audio-bitrate': '',
      chapters: '3 chapters', 'audio-tracks': '2 tracks', subtitles: '2 tracks',
    }, {
      'audio-tracks': ['1. AAC 2 channels (stereo) Chinese “国语” default', '2. AC-3 6 channels (5.1(side)) English “English”'],
      subtitles: ['1. SRT Chinese', '2. ASS English forced'],
    }],
    ['a mono clip with one chapter and one subtitle', {
      ...MP4,
      streams: [...MP4.streams, { index: 2, kind: 'subtitle', codec: 'mov_text', language: 'fra' }],
      chapters: [FILM.chapters[0]],
    }, {
      format: 'MKV', codec: 'MPEG-4', resolution: '320×240', framerate: '29.97 fps', bitrate: '180 kb/s', duration: '00:00:03',
      size: '1.5 KB', 'audio-codec': 'MP3', channels: '1 channel (mono)', samplerate: '44.1 kHz', 'audio-bitrate': '128 kb/s',
      chapters: '1 chapter', 'audio-tracks': '1 track', subtitles: '1 track',
    }, { 'audio-tracks': ['1. MP3 1 channel (mono)'], subtitles: ['1. MP4 text French'] }],
    ['a silent clip', SILENT, {
      format: 'MKV', codec: 'MPEG-4', resolution: '320×240', framerate: '29.97 fps', bitrate: '200 kb/s', duration: '00:00:03',
      size: '1.5 KB', 'audio-codec': 'No sound', chapters: 'None', subtitles: 'None',
    }, {}],
  ])('%s', (_, facts, expected, expectedLines) => {
    setTranslateLanguage('en')
    const rows = videoInfoRows(RECORD, facts)
    expect(shown(rows)).toEqual(expected)
    expect(lines(rows)).toEqual(expectedLines)
  })

  it('labels every row in English', () => {
    setTranslateLanguage('en')
    expect(videoInfoRows(RECORD, FILM).map((row) => row.label)).toEqual([
      'Format', 'Video codec', 'Resolution', 'Frame rate', 'Bitrate', 'Duration', 'File size', 'Audio codec', 'Channels',
      'Sample rate', 'Audio bitrate', 'Chapters', 'Sound tracks', 'Subtitles',
    ])
    expect([formatChannels(3, '3 channels'), codecDisplayName('rawvideo'), subtitleCodecName('hdmv_pgs_subtitle')])
      .toEqual(['3 channels', 'Uncompressed', 'PGS pictures'])
  })
})
