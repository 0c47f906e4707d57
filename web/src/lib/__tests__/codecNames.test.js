import { describe, expect, it } from 'vitest'
import { SOUND_CODEC_NAMES, VIDEO_CODEC_NAMES } from '../codecNames.js'
import { audioCodecName, videoCodecName } from '../mergeCheck.js'
import { codecDisplayName, soundCodecName } from '../videoFacts.js'

// The merge table and the information panel show a codec by the same name.
describe('one name per codec on every page', () => {
  const videos = [...Object.keys(VIDEO_CODEC_NAMES), 'flv1', 'rv40', 'cinepak']
  const sounds = [...Object.keys(SOUND_CODEC_NAMES), 'wmav2', 'truehd', 'nellymoser']

  it.each(videos)('video codec %s', (codec) => {
    expect(videoCodecName(codec)).toBe(codecDisplayName(codec))
    expect(videoCodecName(codec.toUpperCase())).toBe(codecDisplayName(codec))
  })

  it.each(sounds)('sound codec %s', (codec) => {
    expect(audioCodecName(codec)).toBe(soundCodecName(codec))
  })

  it('names written out', () => {
    expect([videoCodecName('flv1'), codecDisplayName('hevc'), audioCodecName('wmav2'), soundCodecName('eac3')])
      .toEqual(['Sorenson H.263', 'H.265', 'WMA v2', 'E-AC-3'])
  })
})
