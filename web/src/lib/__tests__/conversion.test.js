import { afterEach, describe, expect, it } from 'vitest'
import { setTranslateLanguage } from '../../i18n/translate.js'
import { FORMATS } from '../jobs.js'
import {
  TARGETS, conversionPlan, needsFacts, planLabel, planTone, sampleRateFor, transcodeArgs, transcodeJob,
  transcodeOutputPath,
} from '../conversion.js'

const video = (codec, more = {}) => ({ kind: 'video', codec, width: 1280, height: 720, frameRate: 25, pixelFormat: 'yuv420p', rotation: 0, ...more })
const audio = (codec, more = {}) => ({ kind: 'audio', codec, sampleRate: 48000, channels: 2, layout: 'stereo', ...more })
const subtitle = (codec, more = {}) => ({ kind: 'subtitle', codec, ...more })

// Facts as "describe_media" gives them: the streams numbered in order, the
// first picture and sound beside them.
function file(streams, { chapters = 0 } = {}) {
  const numbered = streams.map((s, index) => ({ language: '', default: false, forced: false, ...s, index }))
  return {
    video: numbered.find((s) => s.kind === 'video') ?? null,
    audio: numbered.find((s) => s.kind === 'audio') ?? null,
    streams: numbered,
    chapters: Array.from({ length: chapters }, (_, k) => ({ start: k, end: k + 1, title: '' })),
    tags: {},
  }
}

const h264aac = file([video('h264'), audio('aac')])
const mpeg4mp3 = file([video('mpeg4'), audio('mp3', { sampleRate: 44100 })])
// A film as users keep them: two sound tracks, two subtitles, chapters and a font.
const film = file([
  video('h264', { width: 64, height: 48 }),
  audio('aac', { language: 'chi', default: true, title: '国语' }),
  audio('aac', { language: 'eng', title: 'English' }),
  subtitle('subrip', { language: 'chi' }),
  subtitle('ass', { language: 'eng', forced: true }),
  { kind: 'attachment', codec: 'ttf', filename: 'font.ttf', mimetype: 'application/x-truetype-font' },
], { chapters: 3 })
// A phone's clip: stored landscape, shown portrait, with a subtitle.
const phone = file([video('h264', { width: 64, height: 48, rotation: -90 }), audio('aac'), subtitle('mov_text', { language: 'eng' })])
// A song with its cover picture.
const song = file([audio('mp3', { sampleRate: 44100, channels: 1 }), { kind: 'cover', codec: 'png', width: 32, height: 32 }])
// A TS that announces a sound track it never fills (the tool learns no rate
// nor channels of it), beside one that sounds.
const emptyTrack = audio('aac', { sampleRate: 0, channels: 0, layout: '', empty: true })
const silentTs = file([video('h264'), emptyTrack, audio('aac')])
const onlySilentTs = file([video('h264'), emptyTrack])
// XviD in AVI: no presentation times, B-frames perhaps packed.
const xvid = { ...file([video('mpeg4'), audio('mp3', { sampleRate: 44100 })]), container: 'avi' }

describe('conversion plan', () => {
  it.each([
    ['H.264/AAC to MKV is a copy', h264aac, 'mkv', 'copy', 'copy', '无损'],
    ['H.264/AAC to FLV is a copy', h264aac, 'flv', 'copy', 'copy', '无损'],
    ['H.265 into FLV is re-encoded, its AAC copied', file([video('hevc'), audio('aac')]), 'flv', 'encode', 'copy', '需重新编码'],
    ['MPEG-4 Part 2 into FLV is re-encoded, MP3 at 44.1 kHz copied', mpeg4mp3, 'flv', 'encode', 'copy', '需重新编码'],
    ['FLV holds no MP3 at 48 kHz', file([video('mpeg4'), audio('mp3')]), 'flv', 'encode', 'encode', '需重新编码'],
    ['WMV gets WMV2/WMA2', h264aac, 'wmv', 'encode', 'encode', '需重新编码'],
    ['WMV2/WMA2 to MKV is a copy', file([video('wmv2'), audio('wmav2')]), 'mkv', 'copy', 'copy', '无损'],
    ['M4A drops the picture and copies AAC', h264aac, 'm4a', 'drop', 'copy', '无损'],
    ['M4A encodes MP3 sound', mpeg4mp3, 'm4a', 'drop', 'encode', '需重新编码'],
    ['MP3 always encodes', file([audio('mp3')]), 'mp3', 'none', 'encode', '需重新编码'],
    ['VP9/Opus into MP4 is a copy', file([video('vp9'), audio('opus')]), 'mp4', 'copy', 'copy', '无损'],
    ['VP9/Opus into MOV is re-encoded', file([video('vp9'), audio('opus')]), 'mov', 'encode', 'encode', '需重新编码'],
    ['sound alone into MP4', file([audio('aac')]), 'mp4', 'none', 'copy', '无损'],
    ['a silent video to TS', file([video('h264')]), 'ts', 'copy', 'none', '无损'],
  ])('%s', (_, facts, format, videoPlan, audioPlan, label) => {
    const plan = conversionPlan(facts, format)
    expect([plan.video, plan.audio]).toEqual([videoPlan, audioPlan])
    expect(planLabel(facts, format)).toBe(label)
  })

  // What the row says before the start, for files that hold more than one
  // picture and one sound.
  it.each([
    ['the film into MKV keeps everything as it is', film, 'mkv', '2 条音轨、2 条字幕、3 个章节、1 个附件：无损', 'lossless'],
    ['the film into MP4 converts its subtitles and leaves out the font', film, 'mp4',
      '2 条音轨、2 条字幕、3 个章节：无损；2 条字幕将转为 mov_text 格式；MP4 不能保存附件，1 个附件将不保留', 'lossless'],
    ['the film into WMV says its subtitles are left out', film, 'wmv',
      '2 条音轨、3 个章节：需重新编码；WMV 不能保存字幕，2 条字幕将不保留；WMV 不能保存附件，1 个附件将不保留', 'reencode'],
    ['the film into TS holds no text subtitles and no chapters', film, 'ts',
      '2 条音轨：无损；TS 不能保存文字字幕，2 条字幕将不保留；TS 不能保存附件，1 个附件将不保留；TS 不能保存章节，3 个章节将不保留', 'lossless'],
    ['the film into FLV keeps the default sound track alone', film, 'flv',
      '无损；FLV 只能保存一条音轨，另外 1 条音轨将不保留；FLV 不能保存音轨的语言标记；FLV 不能保存字幕，2 条字幕将不保留；FLV 不能保存附件，1 个附件将不保留；FLV 不能保存章节，3 个章节将不保留', 'lossless'],
    ['the phone clip into MOV keeps its rotation and subtitle', phone, 'mov', '1 条字幕：无损', 'lossless'],
    ['the phone clip into MKV is turned upright', phone, 'mkv',
      '1 条字幕：需重新编码；MKV 不能保存画面的旋转信息，画面将转正后重新编码；1 条字幕将转为 subrip 格式', 'reencode'],
    ['the song into M4A keeps its cover', song, 'm4a', '封面：需重新编码', 'reencode'],
    ['the song into MP3 keeps its cover', song, 'mp3', '封面：需重新编码', 'reencode'],
    ['the song into MOV leaves its cover out', song, 'mov', '无损；MOV 不能保存封面图片，封面将不保留', 'lossless'],
    ['a bitmap subtitle cannot go into MP4', file([video('h264'), audio('aac'), subtitle('hdmv_pgs_subtitle')]), 'mp4',
      '无损；MP4 不能保存图形字幕，1 条字幕将不保留', 'lossless'],
    ['a teletext subtitle is no picture', file([video('h264'), audio('aac'), subtitle('dvb_teletext')]), 'mkv',
      '无损；MKV 不能保存这种字幕（dvb_teletext），1 条字幕将不保留', 'lossless'],
    ['an MP4 chapter track comes with the chapters, a time code is said', file([video('h264'), audio('aac'),
      { kind: 'data', codec: 'bin_data', codecTag: 'text' }, { kind: 'data', codec: 'none', codecTag: 'tmcd' }], { chapters: 2 }), 'mkv',
    '2 个章节：无损；1 条数据流（如时间码）将不保留', 'lossless'],
  ])('%s', (_, facts, format, label, tone) => {
    expect(planLabel(facts, format)).toBe(label)
    expect(planTone(facts, format)).toBe(tone)
  })

  it.each([
    ['m4a', '这个文件没有声音，无法转换为M4A'],
    ['mp3', '这个文件没有声音，无法转换为MP3'],
  ])('a silent video cannot become %s', (format, reason) => {
    const silent = file([video('h264')])
    expect(planLabel(silent, format)).toBe(reason)
    expect(planTone(silent, format)).toBe('refused')
    expect(() => transcodeArgs('/v/a.mp4', format, silent)).toThrow(reason)
  })

  it('knows nothing before the facts come, nor from facts without their streams', () => {
    expect(conversionPlan(null, 'mkv')).toBeNull()
    expect(planLabel(undefined, 'mp4')).toBe('')
    const old = { video: h264aac.video, audio: h264aac.audio }
    expect(conversionPlan(old, 'mkv')).toBeNull()
    expect(needsFacts({ data: { facts: old } })).toBe(true)
    expect(needsFacts({ data: { facts: h264aac } })).toBe(false)
    expect(needsFacts({ data: { factsError: '文件已损坏' } })).toBe(false)
  })

  it('has a rule for every format the page offers', () => {
    for (const { id } of FORMATS) expect(conversionPlan(h264aac, id), id).not.toBeNull()
    expect(Object.keys(TARGETS)).toContain('avi')
  })
})

describe('conversion arguments', () => {
  it.each([
    ['/v/x.mp4/film.mp4', 'mkv', '/v/x.mp4/film.mkv'],
    ['/v/film.mov', 'mp4', '/v/film.mp4'],
    ['/v/a.b.c.flv', 'mp3', '/v/a.b.c.mp3'],
  ])('%s to %s writes %s', (input, format, output) => {
    expect(transcodeOutputPath(input, format)).toBe(output)
  })

  it('maps and copies both streams for a container change, with tags and chapters', () => {
    expect(transcodeArgs('/v/x.mp4/film.mp4', 'mkv', h264aac)).toEqual([
      '-hide_banner', '-y', '-i', '/v/x.mp4/film.mp4',
      '-map', '0:0', '-c:v:0', 'copy', '-map', '0:1', '-c:a:0', 'copy',
      '-map_metadata', '0', '-map_chapters', '-1',
      '-progress', 'pipe:1', '/v/x.mp4/film.mkv',
    ])
  })

  it('copies what fits and encodes the rest', () => {
    expect(transcodeArgs('/v/a.avi', 'flv', mpeg4mp3)).toEqual([
      '-hide_banner', '-y', '-i', '/v/a.avi',
      '-map', '0:0', '-c:v:0', 'libx264', '-preset:v:0', 'veryfast', '-crf:v:0', '20', '-pix_fmt:v:0', 'yuv420p',
      '-map', '0:1', '-c:a:0', 'copy',
      '-map_metadata', '0', '-map_chapters', '-1',
      '-progress', 'pipe:1', '/v/a.flv',
    ])
  })

  it.each([
    ['tags copied H.265 for Apple players in MP4', file([video('hevc')]), 'mp4', ['-c:v:0', 'copy', '-tag:v:0', 'hvc1']],
    ['pads an odd size to an even one for H.264', file([video('vp9', { width: 321, height: 181 })]), 'mov', ['-filter:v:0', 'pad=ceil(iw/2)*2:ceil(ih/2)*2']],
    ['mixes six channels down to two for WMA2', file([audio('aac', { channels: 6 })]), 'wmv', ['-c:a:0', 'wmav2', '-b:a:0', '192k', '-ac:a:0', '2']],
    ['maps only the sound for M4A', h264aac, 'm4a', ['-i', '/v/in.file', '-map', '0:1', '-c:a:0', 'copy']],
    ['keeps the fixed MP3 encoding', h264aac, 'mp3', ['-map', '0:1', '-c:a:0', 'libmp3lame', '-b:a:0', '256k']],
    ['mixes down and resamples for MP3 where it must', file([audio('flac', { channels: 6, sampleRate: 96000 })]), 'mp3', ['-b:a:0', '256k', '-ac:a:0', '2', '-ar:a:0', '48000']],
    ['gives AVI its H.264 in start-code form', h264aac, 'avi', ['-c:v:0', 'copy', '-bsf:v:0', 'h264_mp4toannexb']],
    ['maps every stream of the film into MP4, subtitles as mov_text', film, 'mp4', [
      '-map', '0:0', '-c:v:0', 'copy', '-map', '0:1', '-c:a:0', 'copy', '-map', '0:2', '-c:a:1', 'copy',
      '-map', '0:3', '-c:s:0', 'mov_text', '-map', '0:4', '-c:s:1', 'mov_text', '-map_metadata', '0', '-map_chapters', '0']],
    ['keeps the film\'s font in MKV', film, 'mkv', ['0:5', '-c:t:0', 'copy', '-map_metadata']],
    ['keeps the default sound track of the film in MP3', film, 'mp3', ['-i', '/v/in.file', '-map', '0:1', '-c:a:0', 'libmp3lame']],
    ['marks the song\'s cover as one in M4A', song, 'm4a', ['0:1', '-c:v:0', 'copy', '-disposition:v:0', 'attached_pic']],
    ['resamples 96 kHz sound to 48 kHz for WMA2', file([audio('flac', { sampleRate: 96000 })]), 'wmv', ['-c:a:0', 'wmav2', '-b:a:0', '192k', '-ar:a:0', '48000']],
    ['leaves out a sound track that carries nothing', silentTs, 'mp4', ['-i', '/v/in.file', '-map', '0:0', '-c:v:0', 'copy', '-map', '0:2', '-c:a:0', 'copy', '-map_metadata']],
    ['makes an AVI\'s picture times and unpacks its B-frames for a copy', xvid, 'mkv', [
      '-y', '-fflags', '+genpts', '-i', '/v/in.file', '-map', '0:0', '-c:v:0', 'copy', '-bsf:v:0', 'mpeg4_unpack_bframes']],
    ['makes no picture times for an AVI whose picture is encoded', xvid, 'flv', ['-y', '-i', '/v/in.file']],
  ])('%s', (_, facts, format, part) => {
    const args = transcodeArgs('/v/in.file', format, facts)
    const at = args.indexOf(part[0])
    expect(at, args.join(' ')).toBeGreaterThanOrEqual(0)
    expect(args.slice(at, at + part.length), args.join(' ')).toEqual(part)
  })

  it.each([
    ['a rate the encoder takes', 44100, null],
    ['above its highest', 96000, 48000],
    ['between two it takes', 37800, 32000],
    ['below its lowest', 6000, 8000],
    ['unknown', 0, null],
  ])('resampling for WMA2, %s', (_, rate, wanted) => {
    expect(sampleRateFor(TARGETS.wmv.audio.encoder, rate)).toBe(wanted)
    expect(sampleRateFor(TARGETS.mkv.audio.encoder, rate)).toBe(null)
  })

  it('says a sound track that carries nothing is left out, and refuses a sound format for a file of only such', () => {
    expect(planLabel(silentTs, 'mkv')).toBe('无损；1 条音轨没有声音数据，将不保留')
    expect(conversionPlan(onlySilentTs, 'mp4').audio).toBe('none')
    expect(planLabel(onlySilentTs, 'm4a')).toBe('这个文件没有声音，无法转换为M4A')
    expect(transcodeJob('/v/in.ts', 'mp4', onlySilentTs).expect.streams).toEqual([
      { kind: 'video', codec: 'h264', language: '', rotation: 0, width: 1280, height: 720 },
    ])
  })

  it('leaves nothing out without saying so: every stream is mapped or named in a note', () => {
    for (const facts of [film, phone, song]) {
      for (const { id } of FORMATS) {
        const args = transcodeArgs('/v/in.file', id, facts)
        const mapped = args.filter((_, k) => args[k - 1] === '-map')
        const plan = conversionPlan(facts, id)
        const dropped = plan.streams.filter((d) => d.action === 'drop' && !(d.kind === 'video' && !TARGETS[id].video))
        expect(mapped.length + dropped.length, `${id}: ${args.join(' ')}`).toBe(
          facts.streams.length - (TARGETS[id].video ? 0 : facts.streams.filter((s) => s.kind === 'video').length))
        if (dropped.length > 0) expect(plan.notes.length, id).toBeGreaterThan(0)
        expect(args).not.toContain('-sn')
      }
    }
  })

  it('says what the result must hold: streams in order, rotation and shown size, chapters', () => {
    expect(transcodeJob('/v/film.mkv', 'mp4', film).expect).toEqual({
      streams: [
        { kind: 'video', codec: 'h264', language: '', rotation: 0, width: 64, height: 48 },
        { kind: 'audio', codec: 'aac', language: 'chi' },
        { kind: 'audio', codec: 'aac', language: 'eng' },
        { kind: 'subtitle', codec: 'mov_text', language: 'chi' },
        { kind: 'subtitle', codec: 'mov_text', language: 'eng' },
      ],
      chapters: 3,
    })
    // Copied into MOV the picture keeps its rotation; turned for MKV it is
    // stored upright at the size it was shown at.
    expect(transcodeJob('/v/phone.mp4', 'mov', phone).expect.streams[0]).toEqual({ kind: 'video', codec: 'h264', language: '', rotation: -90, width: 48, height: 64 })
    expect(transcodeJob('/v/phone.mp4', 'mkv', phone).expect.streams[0]).toEqual({ kind: 'video', codec: 'h264', language: '', rotation: 0, width: 48, height: 64 })
    expect(transcodeJob('/v/phone.mp4', 'mkv', phone).expect.streams[2]).toEqual({ kind: 'subtitle', codec: 'subrip', language: 'eng' })
    expect(transcodeJob('/v/song.mp3', 'mp3', song).expect).toEqual({
      streams: [{ kind: 'audio', codec: 'mp3', language: '' }, { kind: 'cover', codec: 'png', language: '' }],
      chapters: 0,
    })
    expect(transcodeJob('/v/a.mp4', 'mkv', h264aac).args).toEqual(transcodeArgs('/v/a.mp4', 'mkv', h264aac))
  })
})

describe('conversion plan in English', () => {
  afterEach(() => setTranslateLanguage('zh-CN'))

  it.each([
    ['the film into MKV', film, 'mkv', '2 sound tracks, 2 subtitles, 3 chapters, 1 attachment: Lossless'],
    ['the film into MP4', film, 'mp4',
      '2 sound tracks, 2 subtitles, 3 chapters: Lossless; 2 subtitles will be converted to mov_text; MP4 cannot hold attachments; 1 attachment will not be kept'],
    ['the film into FLV', film, 'flv',
      "Lossless; FLV holds only one sound track; 1 other sound track will not be kept; FLV cannot store the sound tracks' languages; FLV cannot hold subtitles; 2 subtitles will not be kept; FLV cannot hold attachments; 1 attachment will not be kept; FLV cannot hold chapters; 3 chapters will not be kept"],
    ['the phone clip into MKV', phone, 'mkv',
      "1 subtitle: Needs re-encoding; MKV cannot store the picture's rotation; the picture will be turned upright and re-encoded; 1 subtitle will be converted to subrip"],
    ['the song into M4A', song, 'm4a', 'cover: Needs re-encoding'],
    ['the song into MKV', song, 'mkv', 'Lossless; A cover picture cannot be written into MKV; the cover will not be kept'],
    ['a teletext subtitle', file([video('h264'), audio('aac'), subtitle('dvb_teletext'), subtitle('eia_608')]), 'mkv',
      'Lossless; MKV cannot hold these subtitles (dvb_teletext, eia_608); 2 subtitles will not be kept'],
    ['a time code', file([video('h264'), audio('aac'), { kind: 'data', codec: 'none', codecTag: 'tmcd' }], { chapters: 1 }), 'mkv',
      '1 chapter: Lossless; 1 data stream (such as time codes) will not be kept'],
    ['an empty TS track', silentTs, 'mkv', 'Lossless; 1 sound track without sound data will not be kept'],
    ['a silent video into MP3', file([video('h264')]), 'mp3', 'This file has no sound and cannot be converted to MP3'],
  ])('%s', (_, facts, format, label) => {
    setTranslateLanguage('en')
    expect(planLabel(facts, format)).toBe(label)
    // The same plan stays Chinese by default.
    setTranslateLanguage('zh-CN')
    expect(planLabel(facts, format)).not.toBe(label)
    expect(planLabel(facts, format)).toMatch(/[\u4e00-\u9fff]/)
  })
})
