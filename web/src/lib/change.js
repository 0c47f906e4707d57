// The video change page's logic: operations and their start values, output
// names, tool argument lists, watermark placement and memory, progress texts.
import {
  changeFacts, evenSidesFilter, keptStreams, pictureBitrate, pictureEncoding, rateControl, sampleAspect,
  soundEncoding, withoutEmptySound,
} from './changeEncoding.js'
import { cutRequest } from './cuts.js'
import { translate } from '../i18n/translate.js'
import { plannedRun, splitExtension } from './jobs.js'
import { parseProgressText } from './progress.js'

export const OPERATIONS = [
  { id: 'change-size', name: '修改尺寸' },
  { id: 'volume', name: '修改视频音量' },
  { id: 'rotate', name: '旋转' },
  { id: 'flip', name: '视频翻转' },
  { id: 'frame-rate', name: '修改码率（压缩文件大小）' },
  { id: 'gif', name: '生成GIF' },
  { id: 'cut', name: '截取' },
  { id: 'watermark', name: '添加水印' },
]

export function operationName(act) {
  return OPERATIONS.find((op) => op.id === act)?.name ?? ''
}

export const WATERMARK_POSITIONS = [
  { id: 'left_top', label: '左上角' },
  { id: 'right_top', label: '右上角' },
  { id: 'center', label: '居中' },
  { id: 'left_bottom', label: '左下角' },
  { id: 'right_bottom', label: '右下角' },
  { id: 'scroll', label: '滚动' },
]

// ---------------------------------------------------------------- memory

export const WATER_TEXT_KEY = 'water_text'
export const WATER_IMG_KEY = 'water_img'
const MEMORY_SEPARATOR = '|@@|'
export const DEFAULT_WATER_TEXT = '澄影视频工具箱|@@|#ffffff|@@|20'
export const DEFAULT_WATER_IMG = '|@@|0|@@|0'
const DEFAULT_COLOR = '#ffffff'
const DEFAULT_FONT_SIZE = 20

// The last two fields are fixed; the first keeps any separator typed into it.
function splitMemory(text, fallback) {
  const parts = String(text ?? fallback).split(MEMORY_SEPARATOR)
  if (parts.length < 3) return fallback.split(MEMORY_SEPARATOR)
  const tail = parts.splice(parts.length - 2, 2)
  return [parts.join(MEMORY_SEPARATOR), ...tail]
}

function toNumber(value, fallback) {
  const n = Number(value)
  return value !== '' && value !== null && Number.isFinite(n) ? n : fallback
}

/** Only "#rrggbb" reaches the filter: it always understands that form. */
export function isFilterColor(color) {
  return typeof color === 'string' && /^#[0-9a-fA-F]{6}$/.test(color)
}

/**
 * The watermark memory from the stored texts (null when absent):
 * {text: {text, color, size}, img: {filepath, width, height}}. A stored
 * colour or size the filter could not take falls back to the default.
 */
export function readWatermarkMemory(waterText, waterImg) {
  const [text, color, size] = splitMemory(waterText, DEFAULT_WATER_TEXT)
  const [filepath, width, height] = splitMemory(waterImg, DEFAULT_WATER_IMG)
  const fontSize = toNumber(size, DEFAULT_FONT_SIZE)
  return {
    text: {
      text,
      color: isFilterColor(color) ? color : DEFAULT_COLOR,
      size: fontSize > 0 ? fontSize : DEFAULT_FONT_SIZE,
    },
    img: { filepath, width: toNumber(width, 0), height: toNumber(height, 0) },
  }
}

/** The two stored texts for a watermark run's values. */
export function watermarkMemoryTexts(args) {
  const { text, img } = args
  return {
    [WATER_TEXT_KEY]: [text.text, text.color, text.size].join(MEMORY_SEPARATOR),
    [WATER_IMG_KEY]: [img.filepath, img.width, img.height].join(MEMORY_SEPARATOR),
  }
}

// ---------------------------------------------------------------- values

/** Start and end of the cut, [duration - 300, duration] held inside the slider's 0..duration. */
export function initialCutRange(duration) {
  const end = Math.max(0, Number(duration) || 0)
  return [Math.max(0, end - 300), end]
}

/** Values of an operation as it is chosen; video = {duration, data: {width, height, bitrate}}. */
export function initialArgs(act, video, memory) {
  const data = video?.data ?? {}
  const duration = Number(video?.duration) || 0
  switch (act) {
    case 'change-size':
      return { width: data.width, height: data.height }
    case 'volume':
      return { volume: 1 }
    case 'rotate':
      return { rotate: 0 }
    case 'flip':
      return { flip: 0 }
    case 'frame-rate':
      return { bitrate: data.bitrate }
    case 'gif':
      return { fps: 10, width: 320, audio: false, sec: duration }
    case 'cut':
      return { time: initialCutRange(duration) }
    case 'watermark':
      return {
        type: 'img',
        x: 50,
        y: 50,
        opacity: 30,
        pos: 'left_top',
        width: data.width,
        height: data.height,
        text: { ...memory.text },
        img: { ...memory.img },
      }
    default:
      return {}
  }
}

/**
 * The values of the chosen operation fitted to another video (or to the
 * properties of the same one once its facts have come): what was taken
 * from the video is taken again, the user's own choices stay.
 */
export function refitArgs(act, args, video, memory) {
  const fresh = initialArgs(act, video, memory)
  switch (act) {
    case 'change-size':
    case 'frame-rate':
      return fresh
    case 'cut':
      // The range is the video's; the cut's mode is the user's.
      return { ...args, time: fresh.time }
    case 'gif': {
      // The frame rate slider ends at the video's rate, once it is known.
      const videoFps = Number(video?.data?.fps)
      const fps = videoFps > 0 ? Math.min(Number(args.fps), Math.max(10, videoFps)) : args.fps
      return { ...args, sec: fresh.sec, fps }
    }
    case 'watermark':
      return { ...args, width: fresh.width, height: fresh.height }
    default:
      return args
  }
}

/**
 * What a shown result belongs to: the video, the operation and, for a
 * watermark, its type. A result is stale once this changes.
 */
export function resultContext(act, args, video) {
  const type = act === 'watermark' ? args?.type ?? '' : ''
  return JSON.stringify([video?.filepath ?? '', act ?? '', type])
}

/** The text type is offered on every platform that is not a Mac. */
export function offersTextWatermark(platform) {
  return !String(platform ?? '').includes('Mac')
}

/**
 * The other side after one side of the size was typed: the integer part of
 * the video's other side times the same ratio; '' while the typed side is
 * not a number. stretch is how much wider the typed side shows than it is
 * stored (the sample aspect for a typed width, its inverse for a typed
 * height), so the new size keeps the shape the picture is shown with.
 */
export function proportionalSide(typed, videoSide, videoOtherSide, stretch = 1) {
  const value = Number(typed)
  const side = Number(videoSide) * (Number(stretch) > 0 ? Number(stretch) : 1)
  const other = Number(videoOtherSide)
  if (typed === '' || !Number.isFinite(value) || !(side > 0) || !Number.isFinite(other)) return ''
  return Math.trunc((other * value) / side + 1e-9)
}

/** How much wider than stored the video's pixels show: its sample aspect as a number (1 for square or unknown). */
export function pixelStretch(video) {
  const [num, den] = sampleAspect(changeFacts(null, { video }))
  return num / den
}

// Operations that change the picture: they need one.
const PICTURE_ACTS = ['change-size', 'rotate', 'flip', 'frame-rate', 'gif', 'watermark']

/** Why the operation cannot be done on the shown video (the page's record), or ''. */
export function videoRefusal(act, args, video) {
  return changeRefusal(act, args, changeFacts(null, { video }))
}

/**
 * Why the operation cannot be done on a file with these facts, or '' when it
 * can (or while the facts are unknown): a picture operation on a file without
 * a picture, a volume change without sound, and a bitrate at or above the
 * picture's own, which would not make the file smaller.
 */
export function changeRefusal(act, args, facts) {
  if (!facts) return ''
  if (PICTURE_ACTS.includes(act) && !facts.video) return `这个文件没有画面，无法${operationName(act)}`
  if (act === 'volume' && !facts.audio) return '这个文件没有声音，无法修改音量'
  if (act === 'frame-rate') {
    const source = pictureBitrate(facts)
    const asked = Number(args?.bitrate)
    if (source > 0 && asked >= source) {
      return `目标码率 ${asked} kb/s 不低于原视频画面的码率（约 ${source} kb/s），文件不会变小，请选择更低的码率`
    }
  }
  return ''
}

/** An odd size is raised to the next even number (the encoders need even sizes). */
export function evenUp(size) {
  const n = Number(size)
  return Number.isInteger(n) && n % 2 !== 0 ? n + 1 : n
}

/** A side as it will be used: a whole odd number raised to even; anything else ('' while typed) as it stands. */
export function evenSide(value) {
  if (value === '' || value === null || value === undefined) return value
  const n = Number(value)
  return Number.isInteger(n) && n > 0 && n % 2 !== 0 ? n + 1 : value
}

// The line of each side raised, by its key in the tables.
const RAISED_KEYS = { width: 'sizeForm.widthRaised', height: 'sizeForm.heightRaised' }

/**
 * The line under the size fields for the sides as the user typed them
 * ({width, height}, either may be missing): which odd ones are used one
 * larger, and why; '' when none is.
 */
export function evenSizeHint(typed) {
  const raised = Object.keys(RAISED_KEYS)
    .filter((side) => typed?.[side] !== undefined && evenSide(typed[side]) !== typed[side])
    .map((side) => translate(RAISED_KEYS[side], { from: Number(typed[side]), to: evenSide(typed[side]) }))
  if (raised.length === 0) return ''
  return translate('sizeForm.evenOnly', { changes: raised.join(translate('sizeForm.separator')) })
}

const isPositiveInteger = (value) => value !== '' && Number.isInteger(Number(value)) && Number(value) > 0

/** Whether the start button is disabled for the current values. */
export function startDisabled(act, args, video) {
  const data = video?.data ?? {}
  switch (act) {
    case 'change-size':
      if (!isPositiveInteger(args.width) || !isPositiveInteger(args.height)) return true
      return String(args.width) === String(data.width) && String(args.height) === String(data.height)
    case 'volume':
      return Number(args.volume) === 1
    case 'rotate':
      return Number(args.rotate) === 0
    case 'flip':
      return Number(args.flip) === 0
    case 'frame-rate':
      return String(args.bitrate) === String(data.bitrate)
    case 'gif':
      return false
    case 'cut':
      return !(Number(args.time?.[1]) > Number(args.time?.[0]))
    case 'watermark':
      if (args.type === 'text') return !args.text.text || !isFilterColor(args.text.color)
      return !args.img.filepath
    default:
      return true
  }
}

/** The values a run is started with: change-size gets even sizes. */
export function prepareArgs(act, args) {
  if (act !== 'change-size') return args
  return { ...args, width: evenUp(args.width), height: evenUp(args.height) }
}

// ---------------------------------------------------------------- output names

// Slider steps of 0.1 must not show as 0.30000000000000004.
const decimal = (value) => String(Math.round(Number(value) * 10) / 10)

/**
 * The path a run asks for; the runner may take a free name beside it.
 * extension replaces the source's where the result needs another container.
 */
export function changeOutputPath(act, filepath, args, extension = null) {
  const [stem, sourceExt] = splitExtension(filepath)
  const ext = extension ?? sourceExt
  switch (act) {
    case 'change-size':
      return `${stem}_修改${args.width}x${args.height}${ext}`
    case 'volume':
      return `${stem}_音量${decimal(args.volume)}${ext}`
    case 'rotate':
      return `${stem}_旋转${args.rotate}${ext}`
    case 'flip':
      return `${stem}_翻转_${Number(args.flip) === 1 ? '水平' : '垂直'}${ext}`
    case 'frame-rate':
      return `${stem}_码率_${args.bitrate}${ext}`
    case 'gif':
      return `${stem}.gif`
    case 'cut':
      return `${stem}_截取_${args.time[0]}-${args.time[1]}${ext}`
    case 'watermark':
      return `${stem}_加${args.type === 'text' ? '文字水印' : '图片水印'}${ext}`
    default:
      return ''
  }
}

// ---------------------------------------------------------------- filters

// The moving picture, not a cover picture stored as a video stream.
const PICTURE = '0:V:0'

const ROTATE_FILTERS = { 90: 'transpose=1', 180: 'transpose=2,transpose=2', 270: 'transpose=2' }

/**
 * A text placed as one option value inside a filter graph given as one
 * argument: escaped for the option level (\ ' :) and then for the graph
 * level (\ ' [ ] , ;), so the filter receives it unchanged.
 */
export function filterValue(text) {
  const optionLevel = String(text).replace(/[\\':]/g, '\\$&')
  return optionLevel.replace(/[\\'[\],;]/g, '\\$&')
}

// The bouncing motion at 50 pixels per second; commas escaped for the graph level.
export const SCROLL_TEXT_POSITION =
  'x=if(eq(mod(trunc(t*50/(w-text_w))\\,2)\\,0)\\,mod(t*50\\,w-text_w)\\,w-text_w-mod(t*50\\,w-text_w))' +
  ':y=if(eq(mod(trunc(t*50/(h-text_h))\\,2)\\,0)\\,mod(t*50\\,h-text_h)\\,h-text_h-mod(t*50\\,h-text_h))'

const num = (value) => String(Number(value) || 0)

/** The drawtext position for a placement and margins x, y. */
export function textPosition(pos, x, y) {
  const mx = num(x)
  const my = num(y)
  switch (pos) {
    case 'left_top':
      return `x=${mx}:y=${my}`
    case 'right_top':
      return `x=(w-text_w)-${mx}:y=${my}`
    case 'center':
      return 'x=(w-text_w)/2:y=(h-text_h)/2'
    case 'left_bottom':
      return `x=${mx}:y=(h-text_h)-${my}`
    case 'right_bottom':
      return `x=(w-text_w)-${mx}:y=(h-text_h)-${my}`
    default:
      return SCROLL_TEXT_POSITION
  }
}

/** The overlay point [X, Y] of a w by h picture on a W by H video. */
export function imagePlacement(pos, W, H, w, h, x, y) {
  ;[W, H, w, h, x, y] = [W, H, w, h, x, y].map((v) => Number(v) || 0)
  switch (pos) {
    case 'left_top':
      return [x, y]
    case 'right_top':
      return [W - w - x, y]
    case 'center':
      return [(W - w) / 2, (H - h) / 2]
    case 'left_bottom':
      return [x, H - h - y]
    case 'right_bottom':
      return [W - w - x, H - h - y]
    default:
      return [10, 10]
  }
}

// Fonts by platform: the Mac build ships its own font file; elsewhere a
// family with Chinese glyphs is taken through fontconfig.
export const MAC_FONT = 'fontfile=font.ttf'
export const CJK_FONT_FAMILY = 'Noto Sans CJK SC'

export function fontOption(platform) {
  return String(platform ?? '').includes('Mac') ? MAC_FONT : `font=${filterValue(CJK_FONT_FAMILY)}`
}

const opacityFactor = (opacity) => String((Number(opacity) || 0) / 100)

/**
 * The drawtext filter: the text comes from a file (textFile, written by the
 * native side) and is drawn without expansion, so every character shows as
 * typed.
 */
export function drawTextFilter(args, textFile, platform) {
  const color = isFilterColor(args.text.color) ? args.text.color : DEFAULT_COLOR
  const size = Number(args.text.size) > 0 ? Number(args.text.size) : DEFAULT_FONT_SIZE
  return [
    `drawtext=${fontOption(platform)}`,
    `textfile=${filterValue(textFile)}`,
    'expansion=none',
    `fontsize=${size}`,
    `fontcolor=${color}@${opacityFactor(args.opacity)}`,
    textPosition(args.pos, args.x, args.y),
  ].join(':')
}

export function overlayFilter(args, video) {
  const factor = opacityFactor(args.opacity)
  const logo = `[1]format=rgba,colorchannelmixer=aa=${factor}[logo];`
  if (args.pos === 'scroll') {
    return `${logo}[${PICTURE}][logo]overlay=x='abs(main_w-main_w*mod(t/4,2))':y='abs(main_h*mod(t/8,1))'`
  }
  const data = video?.data ?? {}
  const [X, Y] = imagePlacement(args.pos, data.width, data.height, args.img.width, args.img.height, args.x, args.y)
  return `${logo}[${PICTURE}][logo]overlay=${X}:${Y}`
}

// ---------------------------------------------------------------- argument lists

const PROGRESS = ['-progress', 'pipe:1']
const NVENC_FAST = ['-c:v', 'h264_nvenc', '-preset', 'fast']

// The GIF's frames at the width asked, the height following the shape the
// picture is shown with (its sample aspect applied), square pixels.
const gifFilter = (args) => `fps=${args.fps},scale=${args.width}:round(ow/dar):flags=lanczos,setsar=1`

function pictureFilter(act, args) {
  switch (act) {
    case 'change-size':
      // The size asked is the size shown: square pixels.
      return `scale=${args.width}:${args.height},setsar=1`
    case 'rotate':
      return ROTATE_FILTERS[args.rotate]
    case 'flip':
      return Number(args.flip) === 1 ? 'hflip' : 'vflip'
    default:
      return ''
  }
}

const withEvenSides = (filter, facts) => [filter, evenSidesFilter(facts)].filter(Boolean).join(',')

/**
 * What a run makes and how: {output, extension, note}. note tells, in
 * Chinese, when the result takes another container than its source's.
 */
export function changePlan(job, options = {}) {
  const { act, filepath, args, gpu } = job
  const facts = changeFacts(job, options)
  let extension = null
  if (PICTURE_ACTS.includes(act) && act !== 'gif') {
    extension = pictureEncoding(filepath, facts, gpuEncoder(act, gpu)).extension
  } else if (act === 'volume') {
    extension = soundEncoding(filepath, facts).extension
  }
  const output = changeOutputPath(act, filepath, args, extension)
  const sourceExt = splitExtension(filepath)[1]
  const note =
    extension && extension !== sourceExt ? `结果存为 ${extension} 文件（${sourceExt || '原'} 格式不适合保存修改后的视频）` : ''
  return { output, extension, note }
}

// The NVENC encoder of the operations whose GPU path uses it.
function gpuEncoder(act, gpu) {
  return gpu && ['change-size', 'rotate', 'flip', 'watermark'].includes(act) ? NVENC_FAST : null
}

/**
 * The tool's argument list for a run. job = {act, filepath, args, gpu,
 * facts}; facts (those "describe_media" gives) may instead come with
 * options.video, the page's record, which also gives the picture size for the
 * overlay; options.textFile is the file holding a text watermark,
 * options.platform picks its font.
 */
export function changeArgs(job, options = {}) {
  const { act, filepath: input, args, gpu } = job
  const facts = changeFacts(job, options)
  const out = changePlan(job, options).output
  const head = ['-hide_banner', '-y']
  const hwaccel = gpu && act !== 'change-size' ? ['-hwaccel', 'cuda'] : []
  const open = [...head, ...hwaccel, '-i', input]
  const picture = pictureEncoding(input, facts, gpuEncoder(act, gpu))
  const quality = act === 'frame-rate' ? rateControl(args.bitrate) : picture.quality
  const encode = [...picture.encoder, ...quality]
  switch (act) {
    case 'change-size':
    case 'rotate':
    case 'flip':
    case 'frame-rate': {
      // A new size is even already (prepareArgs); other pictures keep the source's sides.
      const filter = act === 'change-size' ? pictureFilter(act, args) : withEvenSides(pictureFilter(act, args), facts)
      return [
        ...open, '-map', PICTURE, ...(filter ? ['-vf', filter] : []), ...encode, ...keptStreams(out, facts),
        ...PROGRESS, out,
      ]
    }
    case 'volume': {
      const sound = soundEncoding(input, facts)
      return [
        ...head, '-i', input, '-map', '0:v?', '-map', '0:a', ...withoutEmptySound(facts), '-map', '0:s?',
        ...(out.toLowerCase().endsWith('.mkv') ? ['-map', '0:t?'] : []),
        '-c:v', 'copy', '-c:s', 'copy', '-map_metadata', '0', '-map_chapters', '0',
        '-af', `volume=${decimal(args.volume)}`, ...sound.encoder, ...PROGRESS, out,
      ]
    }
    case 'gif':
      return [
        ...head, '-i', input, '-map', PICTURE,
        '-vf', gifFilter(args),
        '-t', String(args.sec), '-c:v', 'gif',
        ...(args.audio ? ['-c:a', 'copy'] : []),
        ...PROGRESS, out,
      ]
    case 'cut':
      // Seeking on the input: a stream copy then starts at the key frame at
      // or before the start, so nothing of the chosen range is missing.
      return [
        ...head, '-ss', String(args.time[0]), '-to', String(args.time[1]), '-i', input,
        '-c', 'copy', ...PROGRESS, out,
      ]
    case 'watermark': {
      if (args.type === 'text') {
        const filter = withEvenSides(drawTextFilter(args, options.textFile, options.platform), facts)
        return [...open, '-map', PICTURE, '-vf', filter, ...encode, ...keptStreams(out, facts), out]
      }
      const even = evenSidesFilter(facts)
      const graph = `${overlayFilter(args, options.video ?? { data: facts?.video })}${even ? `,${even}` : ''}[marked]`
      return [
        ...open, '-i', args.img.filepath, '-filter_complex', graph, '-map', '[marked]',
        ...encode, ...keptStreams(out, facts), ...PROGRESS, out,
      ]
    }
    default:
      return []
  }
}

/**
 * The command that runs a job, as [name, task id, extadata]: a cut goes to
 * the native side's cut, which cuts to the picture and proves it; every
 * other operation runs the tool with changeArgs, planned for the video as it
 * was at job.stamp and a watermark picture as it was at args.img.stamp (the
 * stamps their facts came with) where those are known.
 */
export function changeCommand(job, options = {}) {
  if (job.act === 'cut') return ['cut_video', job.id, cutRequest(job.filepath, job.args.time, job.args.mode, job.args.planned)]
  const files = [{ path: job.filepath, stamp: job.stamp }]
  if (job.act === 'watermark' && job.args.type !== 'text') {
    files.push({ path: job.args.img.filepath, stamp: job.args.img.stamp })
  }
  return ['run_ffmpeg', job.id, plannedRun(changeArgs(job, options), files)]
}

// ---------------------------------------------------------------- progress

/**
 * A progress text of the run {id, ...}: {done: true, path} once it succeeded (the
 * doubled backslashes undone), {done: false, value, title} while it runs
 * (value with one decimal), or null for a text that is neither. A running
 * value stays within 0.1..99.9: the dialog closes at 0 and 100, and the
 * position may round to 0 or run past the total before the run has ended.
 */
export function changeProgress(text) {
  const parsed = parseProgressText(text)
  if (!parsed) return null
  if (parsed.done) return { id: parsed.id, done: true, value: 100, title: '处理完成', path: parsed.output }
  const value = Math.min(99.9, Math.max(0.1, Math.round(parsed.percent * 10) / 10))
  return { id: parsed.id, done: false, value: value.toFixed(1), title: '正在处理' }
}
