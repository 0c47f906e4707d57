// What each target format holds, and the tool's argument list that maps every
// stream of a file on its own: copied where the target holds it as it is,
// converted where the target holds another form of it, left out (and said
// why) where it holds none. A file's facts are those the "describe_media"
// command gives: {video, audio, streams: [{index, kind, codec, language,
// rotation, ...}], chapters: [...], tags: {...}}.
import { splitExtension } from './jobs.js'
import { translate, translateCount } from '../i18n/translate.js'

// `result` is the codec an encoder writes, as the tool names it when reading.
const H264 = { codec: 'libx264', result: 'h264', args: ['-preset', 'veryfast', '-crf', '20', '-pix_fmt', 'yuv420p'], evenSize: true }
const MPEG4 = { codec: 'mpeg4', result: 'mpeg4', args: ['-q', '3'] }
const WMV2 = { codec: 'wmv2', result: 'wmv2', args: ['-q', '3'], evenSize: true }
const AAC = { codec: 'aac', result: 'aac', args: ['-b', '192k'] }
// `rates`: the sample rates an encoder takes, highest first; a sound at
// another rate is resampled to the nearest below it (else the lowest above).
const MP3 = { codec: 'libmp3lame', result: 'mp3', args: ['-b', '192k'], mostChannels: 2, rates: [48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000] }
const WMA2 = { codec: 'wmav2', result: 'wmav2', args: ['-b', '192k'], mostChannels: 2, rates: [48000, 44100, 32000, 22050, 16000, 11025, 8000] }
// The MP3 format's own, fixed encoding.
const MP3_FORMAT = { ...MP3, args: ['-b', '256k'] }
const PNG = { codec: 'png', result: 'png', args: [] }
const SRT = { codec: 'srt', result: 'subrip', args: [] }
const MOV_TEXT = { codec: 'mov_text', result: 'mov_text', args: [] }

// FLV holds MP3 only at these rates.
const flvMp3 = (audio) => audio.codec !== 'mp3' || [44100, 22050, 11025].includes(audio.sampleRate)

// Subtitles of text, which convert into one another, and those drawn as pictures.
const TEXT_SUBTITLES = ['subrip', 'ass', 'ssa', 'webvtt', 'mov_text', 'text']
const PICTURE_SUBTITLES = ['hdmv_pgs_subtitle', 'dvd_subtitle', 'dvb_subtitle', 'xsub']

// MP4, MOV and M4A hold text subtitles as mov_text, and covers as JPEG or PNG.
const MP4_SUBTITLES = { copy: ['mov_text'], text: MOV_TEXT }
const COVERS = { copy: ['mjpeg', 'png'], encoder: PNG }

/**
 * Per target: its name, the codecs each kind of stream may keep by copy
 * (`accepts` can narrow it further) and the encoder used for the others;
 * `most` streams of a kind where the format holds fewer than any; `video:
 * null` for sound-only targets. Subtitles: those copied, and the encoder
 * other text subtitles become (null: the target holds no text). `cover`,
 * `attachments`, `chapters` and `rotation` (the display matrix) where the
 * target holds them; `languages: false` where it keeps no stream's language. Lists hold the tool's codec names.
 */
export const TARGETS = {
  mp4: {
    name: 'MP4',
    video: { copy: ['h264', 'hevc', 'mpeg4', 'av1', 'vp9', 'mpeg2video', 'mpeg1video', 'mjpeg'], encoder: H264 },
    audio: { copy: ['aac', 'mp3', 'ac3', 'eac3', 'opus', 'mp2', 'alac'], encoder: AAC },
    subtitle: MP4_SUBTITLES,
    cover: COVERS,
    chapters: true,
    rotation: true,
  },
  mov: {
    name: 'MOV',
    video: { copy: ['h264', 'hevc', 'mpeg4', 'mjpeg', 'prores', 'mpeg2video', 'mpeg1video'], encoder: H264 },
    audio: { copy: ['aac', 'mp3', 'ac3', 'eac3', 'alac', 'mp2', 'pcm_s16le', 'pcm_s24le'], encoder: AAC },
    subtitle: MP4_SUBTITLES,
    chapters: true,
    rotation: true,
  },
  mkv: {
    name: 'MKV',
    video: {
      copy: ['h264', 'hevc', 'mpeg4', 'av1', 'vp8', 'vp9', 'mpeg2video', 'mpeg1video', 'mjpeg', 'prores', 'theora',
        'wmv1', 'wmv2', 'wmv3', 'vc1'],
      encoder: H264,
    },
    audio: {
      copy: ['aac', 'mp3', 'mp2', 'ac3', 'eac3', 'dts', 'opus', 'vorbis', 'flac', 'alac', 'pcm_s16le', 'pcm_s24le',
        'wmav1', 'wmav2'],
      encoder: AAC,
    },
    subtitle: { copy: ['subrip', 'ass', 'ssa', 'webvtt', 'hdmv_pgs_subtitle', 'dvd_subtitle', 'dvb_subtitle'], text: SRT },
    attachments: true,
    chapters: true,
    // This tool writes a cover into MKV as a picture track of one frame.
    coverRefusedKey: 'conversion.mkvCover',
  },
  flv: {
    name: 'FLV',
    video: { copy: ['h264'], encoder: H264, most: 1 },
    audio: { copy: ['aac', 'mp3'], accepts: flvMp3, encoder: AAC, most: 1 },
    languages: false,
  },
  ts: {
    name: 'TS',
    video: { copy: ['h264', 'hevc', 'mpeg2video', 'mpeg1video'], encoder: H264 },
    audio: { copy: ['aac', 'mp3', 'mp2', 'ac3', 'eac3'], encoder: AAC },
    subtitle: { copy: ['dvb_subtitle'], text: null },
  },
  wmv: {
    name: 'WMV',
    video: { copy: ['wmv1', 'wmv2', 'wmv3', 'vc1'], encoder: WMV2 },
    audio: { copy: ['wmav1', 'wmav2', 'wmapro'], encoder: WMA2 },
    chapters: true,
  },
  avi: {
    name: 'AVI',
    video: { copy: ['mpeg4', 'h264', 'mjpeg', 'msmpeg4v2', 'msmpeg4v3'], encoder: MPEG4 },
    audio: { copy: ['mp3', 'mp2', 'ac3', 'pcm_s16le'], encoder: MP3 },
    languages: false,
  },
  m4a: {
    name: 'M4A',
    video: null,
    audio: { copy: ['aac', 'alac'], encoder: AAC },
    subtitle: MP4_SUBTITLES,
    cover: COVERS,
    chapters: true,
  },
  mp3: {
    name: 'MP3',
    video: null,
    audio: { copy: [], encoder: MP3_FORMAT, most: 1 },
    cover: COVERS,
    chapters: true,
    languages: false,
  },
}

// The plan's two ways, in the current language.
export const planWayLabel = (lossless) => translate(lossless ? 'conversion.lossless' : 'conversion.reencode')

const quarterTurn = (degrees) => Math.abs(Math.round(degrees ?? 0)) % 180 === 90

// The one stream of a kind a format holds only one of: the default, else the first.
function chosenOf(streams) {
  return streams.find((s) => s.default) ?? streams[0]
}

// Copy or encode for a picture or a sound, by the target's rule.
function codecChoice(rule, stream) {
  const fits = rule.copy.includes(stream.codec) && (rule.accepts?.(stream) ?? true)
  return fits ? { action: 'copy', codec: stream.codec } : { action: 'encode', codec: rule.encoder.result, encoder: rule.encoder }
}

// Counts a few of one kind: "2 条字幕", "2 subtitles".
const count = (n, what) => translateCount(`counts.${what}`, n)

/**
 * What converting a file with these facts to the format does with each of
 * its streams, in the file's order: {index, kind, action: 'copy' | 'encode' |
 * 'convert' | 'drop', codec (what the result holds), encoder}; `notes` say
 * in Chinese what is converted or left out and why; `chapters` how many the
 * result keeps. `video` and `audio` are the choices for the first picture and
 * sound ('copy', 'encode', 'drop', or 'none' without one); `lossless` when no
 * picture or sound is encoded, `refused` (a reason) when the result would
 * hold nothing. Null while the facts are unknown.
 */
export function conversionPlan(facts, format) {
  const target = TARGETS[format]
  if (!target || !Array.isArray(facts?.streams)) return null
  const streams = facts.streams
  const of = (kind) => streams.filter((s) => s.kind === kind)
  const decisions = new Map()
  const notes = []
  const language = (stream) => (target.languages === false ? '' : stream.language ?? '')
  const decide = (stream, choice) => decisions.set(stream.index, { index: stream.index, kind: stream.kind, language: language(stream), ...choice })

  // Pictures: a rotated one is turned upright by encoding where the target
  // stores no rotation (the tool turns what it decodes).
  const pictures = of('video')
  const keptPictures = !target.video ? [] : target.video.most ? [chosenOf(pictures)].filter(Boolean).slice(0, target.video.most) : pictures
  for (const picture of pictures) {
    if (!keptPictures.includes(picture)) {
      decide(picture, { action: 'drop' })
      continue
    }
    const turned = (picture.rotation ?? 0) !== 0 && !target.rotation
    const choice = turned ? { action: 'encode', codec: target.video.encoder.result, encoder: target.video.encoder } : codecChoice(target.video, picture)
    decide(picture, { ...choice, turned })
  }
  if (target.video && pictures.length > keptPictures.length) {
    notes.push(translate('conversion.onePicture', { name: target.name, others: count(pictures.length - keptPictures.length, 'otherPictures') }))
  }
  if (keptPictures.some((p) => decisions.get(p.index).turned)) {
    notes.push(translate('conversion.noRotation', { name: target.name }))
  }

  // A sound stream that carries nothing (a TS's announced but unfilled
  // track) cannot be copied or encoded: it is left out.
  const emptySounds = of('audio').filter((s) => s.empty)
  for (const sound of emptySounds) decide(sound, { action: 'drop' })
  if (emptySounds.length > 0) notes.push(translate('conversion.emptySounds', { tracks: count(emptySounds.length, 'soundTracks') }))
  const sounds = of('audio').filter((s) => !s.empty)
  const keptSounds = target.audio.most ? [chosenOf(sounds)].filter(Boolean) : sounds
  for (const sound of sounds) decide(sound, keptSounds.includes(sound) ? codecChoice(target.audio, sound) : { action: 'drop' })
  if (sounds.length > keptSounds.length) {
    notes.push(translate('conversion.oneSound', { name: target.name, others: count(sounds.length - keptSounds.length, 'otherSoundTracks') }))
  }
  if (target.languages === false && keptSounds.some((s) => s.language)) notes.push(translate('conversion.noLanguages', { name: target.name }))

  const subtitles = of('subtitle')
  const rule = target.subtitle
  let converted = 0
  const refusedSubtitles = { text: 0, picture: 0, other: 0 }
  const otherCodecs = new Set()
  for (const subtitle of subtitles) {
    const text = TEXT_SUBTITLES.includes(subtitle.codec)
    const sort = text ? 'text' : PICTURE_SUBTITLES.includes(subtitle.codec) ? 'picture' : 'other'
    if (rule?.copy.includes(subtitle.codec)) {
      decide(subtitle, { action: 'copy', codec: subtitle.codec })
    } else if (rule?.text && text) {
      decide(subtitle, { action: 'convert', codec: rule.text.result, encoder: rule.text })
      converted += 1
    } else {
      decide(subtitle, { action: 'drop' })
      refusedSubtitles[sort] += 1
      if (sort === 'other') otherCodecs.add(subtitle.codec)
    }
  }
  if (subtitles.length > 0 && !rule) {
    notes.push(translate('conversion.noSubtitles', { name: target.name, subtitles: count(subtitles.length, 'subtitles') }))
  } else {
    if (refusedSubtitles.text) notes.push(translate('conversion.noTextSubtitles', { name: target.name, subtitles: count(refusedSubtitles.text, 'subtitles') }))
    if (refusedSubtitles.picture) notes.push(translate('conversion.noPictureSubtitles', { name: target.name, subtitles: count(refusedSubtitles.picture, 'subtitles') }))
    if (refusedSubtitles.other) {
      const codecs = [...otherCodecs].join(translate('conversion.listSeparator'))
      notes.push(translate('conversion.noOtherSubtitles', { name: target.name, codecs, subtitles: count(refusedSubtitles.other, 'subtitles') }))
    }
  }
  if (converted) notes.push(translate('conversion.convertedSubtitles', { subtitles: count(converted, 'subtitles'), codec: rule.text.result }))

  const covers = of('cover')
  for (const cover of covers) {
    if (!target.cover) decide(cover, { action: 'drop' })
    else decide(cover, target.cover.copy.includes(cover.codec) ? { action: 'copy', codec: cover.codec } : { action: 'encode', codec: target.cover.encoder.result, encoder: target.cover.encoder })
  }
  if (covers.length > 0 && !target.cover) notes.push(translate(target.coverRefusedKey ?? 'conversion.noCover', { name: target.name }))

  const attachments = of('attachment')
  for (const attachment of attachments) decide(attachment, target.attachments ? { action: 'copy', codec: attachment.codec } : { action: 'drop' })
  if (attachments.length > 0 && !target.attachments) {
    notes.push(translate('conversion.noAttachments', { name: target.name, attachments: count(attachments.length, 'attachments') }))
  }

  // MP4's chapter titles come as a text track of their own, which the
  // chapters carry; other data (time codes, sensor tracks) no target keeps.
  const chapterCount = Array.isArray(facts.chapters) ? facts.chapters.length : 0
  const data = of('data')
  for (const stream of data) decide(stream, { action: 'drop' })
  const otherData = data.filter((s) => !(chapterCount > 0 && s.codec === 'bin_data' && s.codecTag === 'text'))
  if (otherData.length > 0) notes.push(translate('conversion.dataStreams', { streams: count(otherData.length, 'dataStreams') }))

  const chapters = target.chapters ? chapterCount : 0
  if (chapterCount > 0 && !target.chapters) notes.push(translate('conversion.noChapters', { name: target.name, chapters: count(chapterCount, 'chapters') }))

  const planned = streams.map((s) => decisions.get(s.index)).filter(Boolean)
  const first = (kind) => {
    const stream = of(kind).find((s) => !s.empty)
    return stream ? decisions.get(stream.index).action : 'none'
  }
  const kept = planned.filter((d) => d.action !== 'drop')
  const plan = {
    streams: planned,
    chapters,
    notes,
    video: first('video'),
    audio: first('audio'),
    lossless: !kept.some((d) => d.action === 'encode' && d.kind !== 'subtitle'),
  }
  if (!target.video && keptSounds.length === 0) plan.refused = translate('conversion.noSound', { name: target.name })
  else if (!kept.some((d) => d.kind === 'video' || d.kind === 'audio')) plan.refused = translate('conversion.nothing')
  return plan
}

/**
 * The row's plan in a line: what the result keeps worth saying ("2 条音轨、
 * 2 条字幕、3 个章节"), "无损" or "需重新编码", then what is converted or
 * left out and why; the reason it cannot be converted; or '' while its facts
 * are unknown.
 */
export function planLabel(facts, format) {
  const plan = conversionPlan(facts, format)
  if (!plan) return ''
  if (plan.refused) return plan.refused
  const kept = (kind) => plan.streams.filter((d) => d.kind === kind && d.action !== 'drop').length
  const parts = []
  if (kept('audio') > 1) parts.push(count(kept('audio'), 'soundTracks'))
  if (kept('subtitle') > 0) parts.push(count(kept('subtitle'), 'subtitles'))
  if (plan.chapters > 0) parts.push(count(plan.chapters, 'chapters'))
  if (kept('attachment') > 0) parts.push(count(kept('attachment'), 'attachments'))
  if (kept('cover') > 0) parts.push(translate('conversion.cover'))
  const way = planWayLabel(plan.lossless)
  const head = parts.length > 0 ? translate('conversion.keptHead', { kept: parts.join(translate('conversion.listSeparator')), way }) : way
  return [head, ...plan.notes].join(translate('conversion.noteSeparator'))
}

/** 'lossless', 'reencode' or 'refused' for a row's plan; '' while its facts are unknown. */
export function planTone(facts, format) {
  const plan = conversionPlan(facts, format)
  if (!plan) return ''
  if (plan.refused) return 'refused'
  return plan.lossless ? 'lossless' : 'reencode'
}

// The options for one stream of the result: "-c" for the second sound is "-c:a:1".
const forStream = (args, slot) => args.map((arg) => (arg.startsWith('-') ? `${arg}:${slot}` : arg))

// The options of one kept stream; `slot` names it among the result's streams ("a:1").
function streamArgs(decision, stream, target, slot) {
  if (decision.action === 'copy') {
    const args = ['-c', 'copy']
    // Apple's players want HEVC tagged this way in MP4 and MOV.
    if (decision.kind === 'video' && stream.codec === 'hevc' && target.rotation) args.push('-tag', 'hvc1')
    // Packed B-frames (DivX, XviD in AVI) are stored one to a packet.
    if (decision.kind === 'video' && stream.codec === 'mpeg4' && target !== TARGETS.avi) args.push('-bsf', 'mpeg4_unpack_bframes')
    // AVI holds H.264 only in its start-code form.
    if (decision.kind === 'video' && stream.codec === 'h264' && target === TARGETS.avi) args.push('-bsf', 'h264_mp4toannexb')
    return forStream(args, slot)
  }
  const encoder = decision.encoder
  const args = ['-c', encoder.codec, ...encoder.args]
  if (decision.kind === 'video') {
    const odd = stream.width % 2 === 1 || stream.height % 2 === 1
    if (encoder.evenSize && odd) args.push('-filter', 'pad=ceil(iw/2)*2:ceil(ih/2)*2')
  }
  if (decision.kind === 'audio') {
    if (encoder.mostChannels && stream.channels > encoder.mostChannels) args.push('-ac', String(encoder.mostChannels))
    const rate = sampleRateFor(encoder, stream.sampleRate)
    if (rate) args.push('-ar', String(rate))
  }
  return forStream(args, slot)
}

/**
 * The rate a sound at `rate` Hz is resampled to for an encoder with a list
 * of `rates`: the highest it takes at or below the source's, else its
 * lowest; null where no resampling is needed (or the rate is unknown).
 */
export function sampleRateFor(encoder, rate) {
  const rates = encoder?.rates
  if (!rates || !(rate > 0) || rates.includes(rate)) return null
  return rates.find((r) => r < rate) ?? rates[rates.length - 1]
}

// The letter of a kind among the result's streams: covers are pictures.
const KIND_LETTER = { video: 'v', cover: 'v', audio: 'a', subtitle: 's', attachment: 't' }

export function transcodeOutputPath(filepath, format) {
  return `${splitExtension(filepath)[0]}.${format}`
}

/**
 * The job of converting one file: the tool's arguments, mapping every stream
 * the plan keeps with its own choice (a cover stays marked as one), and the
 * chapters and the container's tags; and what the result must hold, for the
 * check of the finished file: its streams in order ({kind, codec,
 * language}, a picture's rotation and the size it shows at) and chapters.
 */
export function transcodeJob(filepath, format, facts) {
  const plan = conversionPlan(facts, format)
  if (!plan || plan.refused) throw new Error(plan?.refused ?? translate('conversion.unreadable'))
  const target = TARGETS[format]
  // AVI stores no presentation times: a copied picture (XviD's B-frames,
  // perhaps packed two to a chunk) needs them made, and packed ones apart.
  const avi = String(facts.container ?? '').split(',').includes('avi')
  const copiedPicture = plan.streams.some((d) => d.kind === 'video' && d.action === 'copy')
  const args = ['-hide_banner', '-y', ...(avi && copiedPicture ? ['-fflags', '+genpts'] : []), '-i', filepath]
  const streams = []
  const counters = {}
  for (const decision of plan.streams) {
    if (decision.action === 'drop') continue
    const stream = facts.streams.find((s) => s.index === decision.index)
    const letter = KIND_LETTER[decision.kind]
    const slot = `${letter}:${counters[letter] ?? 0}`
    counters[letter] = (counters[letter] ?? 0) + 1
    args.push('-map', `0:${decision.index}`, ...streamArgs(decision, stream, target, slot))
    if (decision.kind === 'cover') args.push(`-disposition:${slot}`, 'attached_pic')
    const expected = { kind: decision.kind, codec: decision.codec, language: decision.language }
    if (decision.kind === 'video') {
      const rotation = decision.action === 'copy' ? (stream.rotation ?? 0) : 0
      const turn = quarterTurn(stream.rotation)
      Object.assign(expected, { rotation, width: turn ? stream.height : stream.width, height: turn ? stream.width : stream.height })
    }
    streams.push(expected)
  }
  args.push('-map_metadata', '0', '-map_chapters', plan.chapters > 0 ? '0' : '-1')
  args.push('-progress', 'pipe:1', transcodeOutputPath(filepath, format))
  return { args, expect: { streams, chapters: plan.chapters } }
}

/** The tool's arguments of transcodeJob alone. */
export function transcodeArgs(filepath, format, facts) {
  return transcodeJob(filepath, format, facts).args
}

/** True for a row whose facts were never asked for (or whose asking failed to reach the native side). */
export function needsFacts(row) {
  // Facts stored before they listed every stream are asked for again.
  return !Array.isArray(row.data.facts?.streams) && !row.data.factsError
}

/**
 * Stores the "describe_media" answer on the rows it names: the facts, or why
 * the file cannot be read. Entries for rows no longer listed are ignored.
 */
export function applyFacts(rows, entries) {
  if (!Array.isArray(entries)) return
  for (const entry of entries) {
    const row = rows.find((r) => r.filepath === entry?.filepath)
    if (!row) continue
    if (entry.facts) {
      row.data.facts = entry.facts
    } else {
      row.data.factsError = String(entry.error || translate('conversion.unreadable'))
      row.data.factsDetail = String(entry.detail ?? '')
    }
  }
}

/** Why a row cannot be converted to its format, or '' when it can (or its facts are still coming). */
export function conversionRefusal(row) {
  if (row.data.factsError) return row.data.factsError
  return conversionPlan(row.data.facts, row.data.format)?.refused ?? ''
}
