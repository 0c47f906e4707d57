/*
 * Decides from the facts read about several media files whether and how they can be joined, and
 * words the outcome in Chinese. plan_merge compares every file with the first, and its sound with
 * the first file that has any, then picks the output kind, matches tracks and gathers findings.
 * The route and the findings are the shared state from which merge_summary and finding_text build
 * all wording, so whoever changes them must rebuild the summary, as note_sound_encoded does. The
 * functions after that turn a reference file's facts or a planned track into the tool's encoding
 * arguments, and answer nullopt where no encoder or no usable size, rate or channel count is
 * known.
 */
#include "media/merge/merge_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

namespace {

// Names of the differences in the summary, in the order they are checked.
struct Field {
    // Compared by text in video_differs and audio_differs, and stored in a file's differences and
    // a finding's fields.
    const char* key;
    // The words field_label puts in place of the key when a finding is told.
    const char* label;
};
// A key added here needs its own branch in video_differs: one without a branch falls through to
// the pixel format comparison.
constexpr Field kVideoFields[] = {{"videoCodec", "视频编码"},
                                  {"size", "分辨率"},
                                  {"frameRate", "帧率"},
                                  {"pixelFormat", "像素格式"}};
// As with the pictures, the last key is the fall-through case of audio_differs.
constexpr Field kAudioFields[] = {
    {"audioCodec", "音频编码"}, {"sampleRate", "采样率"}, {"channels", "声道"}};

// Works on facts of two files that both have pictures; the caller checks that before it
// dereferences them.
bool video_differs(const char* key, const VideoFacts& a, const VideoFacts& b) {
    std::string_view k = key;
    if (k == "videoCodec") return a.codec != b.codec;
    if (k == "size") return a.width != b.width || a.height != b.height;
    // Rates are computed fractions, so they are compared with a tolerance: a gap of exactly
    // kFrameRateTolerance still counts as equal.
    if (k == "frameRate") return std::fabs(a.frame_rate - b.frame_rate) > kFrameRateTolerance;
    return a.pixel_format != b.pixel_format;
}

bool audio_differs(const char* key, const AudioFacts& a, const AudioFacts& b) {
    std::string_view k = key;
    if (k == "audioCodec") return a.codec != b.codec;
    if (k == "sampleRate") return a.sample_rate != b.sample_rate;
    // Two files with the same channel count but different layouts differ here, though the
    // re-encoding choice in plan_merge looks at the count alone.
    return a.channels != b.channels || a.layout != b.layout;
}

// The separator goes between parts only, so an empty list gives an empty text, which merge_summary
// takes as "nothing of this kind to tell".
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (size_t k = 0; k < parts.size(); ++k) text += (k > 0 ? separator : "") + parts[k];
    return text;
}

}  // namespace

const char* route_name(MergeRoute route) {
    switch (route) {
        case MergeRoute::lossless:
            return "lossless";
        case MergeRoute::convert:
            return "convert";
        case MergeRoute::impossible:
            return "impossible";
    }
    // Reached only by a value outside the enumeration; it counts as the route that merges nothing.
    return "impossible";
}

namespace {

// The sound or subtitle streams of a file, in its order. Facts without a
// stream list (made by hand) stand for one sound stream named "0:a:0".
std::vector<StreamFacts> streams_of(const MediaFacts& file, StreamKind kind) {
    std::vector<StreamFacts> found;
    for (const StreamFacts& stream : file.streams)
        if (stream.kind == kind) found.push_back(stream);
    if (file.streams.empty() && kind == StreamKind::audio && file.audio) {
        StreamFacts sound;
        sound.index = -1;
        sound.kind = StreamKind::audio;
        sound.codec = file.audio->codec;
        sound.sample_rate = file.audio->sample_rate;
        sound.channels = file.audio->channels;
        sound.layout = file.audio->layout;
        found.push_back(sound);
    }
    return found;
}

std::string source_of(const StreamFacts& stream) {
    return stream.index < 0 ? "0:a:0" : "0:" + std::to_string(stream.index);
}

// The picture a merge takes: the first moving one, never a cover.
std::string video_source_of(const MediaFacts& file) {
    // The index is the stream's number in its file, so a file whose first moving picture is stream
    // 1 gives "0:1". The general "0:v:0" is left for facts that list no such stream.
    for (const StreamFacts& stream : file.streams)
        if (stream.kind == StreamKind::video) return "0:" + std::to_string(stream.index);
    return "0:v:0";
}

// For each stream of `wanted`, the one of `offered` that plays its part: of
// the same language first, else the one at the same place, else the next
// one left; -1 where none is left.
std::vector<int> match_streams(const std::vector<StreamFacts>& wanted,
                               const std::vector<StreamFacts>& offered) {
    // Languages are settled for all wanted streams before any place is considered, so a stream
    // without a language cannot take one that a later stream matches by name. Wanted {eng, jpn}
    // against offered {jpn, eng} gives {1, 0}. Each offered stream is given out at most once.
    std::vector<int> match(wanted.size(), -1);
    std::vector<bool> used(offered.size(), false);
    for (size_t t = 0; t < wanted.size(); ++t) {
        if (wanted[t].language.empty()) continue;
        for (size_t s = 0; s < offered.size(); ++s)
            if (!used[s] && offered[s].language == wanted[t].language) {
                match[t] = static_cast<int>(s);
                used[s] = true;
                break;
            }
    }
    for (size_t t = 0; t < wanted.size(); ++t) {
        if (match[t] >= 0) continue;
        // offered.size() stands for "nothing picked yet". The same place wins if it is still free,
        // else the loop below stops at the first unused stream. Wanted {none, eng} against offered
        // {eng}: the language pass gives stream 0 to the second, so the first ends at -1.
        size_t pick = t < offered.size() && !used[t] ? t : offered.size();
        for (size_t s = 0; pick == offered.size() && s < offered.size(); ++s)
            if (!used[s]) pick = s;
        if (pick == offered.size()) continue;
        match[t] = static_cast<int>(pick);
        used[pick] = true;
    }
    return match;
}

// Subtitles of these codecs can be turned into mov_text for an MP4 result; plan_merge reports any
// other codec as a loss.
bool is_text_subtitle(const std::string& codec) {
    for (const char* name : {"subrip", "srt", "ass", "ssa", "mov_text", "webvtt", "text"})
        if (codec == name) return true;
    return false;
}

// Where a merge of sound only goes: the first file's kind of sound file.
struct SoundFile {
    // The codec of the first file's single sound track, by which the row is found.
    const char* codec;
    const char* extension;
    const char* format;
    // Whether chapters can be kept; where false, plan_merge drops them and reports the loss.
    bool chapters;
};
// Each codec has one row. A codec without a row makes plan_merge fall back to AAC in an .m4a file.
constexpr SoundFile kSoundFiles[] = {
    {"aac", ".m4a", "ipod", true},       {"alac", ".m4a", "ipod", true},
    {"mp3", ".mp3", "mp3", false},       {"flac", ".flac", "flac", false},
    {"pcm_s16le", ".wav", "wav", false}, {"pcm_s24le", ".wav", "wav", false},
    {"pcm_s32le", ".wav", "wav", false}, {"pcm_u8", ".wav", "wav", false},
    {"pcm_f32le", ".wav", "wav", false}, {"opus", ".opus", "opus", false},
    {"vorbis", ".ogg", "ogg", false},    {"ac3", ".ac3", "ac3", false},
};

// Sound an MP4 file holds as it is; any other is re-encoded to AAC.
bool mp4_holds(const std::string& codec) {
    // Asked only for merges with pictures; for sound only, the kSoundFiles table decides instead.
    for (const char* name : {"aac", "mp3", "ac3", "eac3", "alac"})
        if (codec == name) return true;
    return false;
}

std::string language_note(const std::string& language) {
    return language.empty() ? "" : "（" + language + "）";
}

}  // namespace

// names must have an entry for every file, as findings index it by the file's place. Steps build
// on each other: the comparison may end the plan early, the output kind fixes the track codecs,
// the tracks fix what is re-encoded, and only then are the findings put in order. plan.direct is
// only ever cleared here, never set again.
MergePlan plan_merge(const std::vector<MediaFacts>& files, const std::vector<std::string>& names) {
    MergePlan plan;
    plan.files.resize(files.size());
    // Must come before files.front(), which needs at least one file.
    if (files.empty()) {
        plan.route = MergeRoute::impossible;
        plan.findings.push_back(MergeFinding::of("noFiles"));
        plan.summary = merge_summary(plan);
        return plan;
    }
    const MediaFacts& first = files.front();
    // The sound of a merge with pictures is that of the first file with
    // sound; a file without sound gets silence in its place.
    const MediaFacts* sound_reference = nullptr;
    for (const MediaFacts& file : files)
        if (file.audio && !sound_reference) sound_reference = &file;
    // Kept apart because one impossible file outweighs all conversions; the conversions found so
    // far are then not reported.
    std::vector<MergeFinding> impossible;
    std::vector<MergeFinding> conversions;
    auto about = [&](const char* kind, size_t k) { return MergeFinding::of(kind, names[k]); };
    for (size_t k = 0; k < files.size(); ++k) {
        const MediaFacts& file = files[k];
        MergeFilePlan& entry = plan.files[k];
        // This looks at the first file alone, so it is settled at k == 0 and one finding is
        // enough. Past it, a first file without pictures has sound, which makes it the sound
        // reference too.
        if (!first.video && !first.audio) {
            impossible.push_back(about("noStreams", k));
            break;
        }
        if (k == 0) continue;
        // Another container rules out reading the files directly but does not by itself ask for a
        // conversion, so the route may still be lossless.
        if (file.container != first.container) {
            entry.differences.push_back("container");
            plan.direct = false;
        }
        if (first.video && file.video && first.video->time_base != file.video->time_base)
            plan.direct = false;
        // After this check a first file with pictures means this file has them too, which the
        // dereferences below rely on.
        if (first.video.has_value() != file.video.has_value()) {
            impossible.push_back(about(file.video ? "pictureFirstLacks" : "noPicture", k));
            continue;
        }
        if (!first.video && !file.audio) {
            impossible.push_back(about("noSound", k));
            continue;
        }
        // Only picture fields go into the conversion. Sound differences are merely noted on the
        // entry, since sound is handled track by track later and never changes the route to
        // convert.
        MergeFinding conversion = about("convert", k);
        if (first.video)
            for (const Field& field : kVideoFields)
                if (video_differs(field.key, *first.video, *file.video)) {
                    entry.differences.push_back(field.key);
                    conversion.fields.push_back(field.key);
                }
        if (sound_reference && file.audio)
            for (const Field& field : kAudioFields)
                if (audio_differs(field.key, *sound_reference->audio, *file.audio))
                    entry.differences.push_back(field.key);
        if (!conversion.fields.empty()) {
            entry.convert = true;
            conversions.push_back(std::move(conversion));
        }
    }
    if (!impossible.empty()) {
        plan.route = MergeRoute::impossible;
        plan.findings = std::move(impossible);
        plan.summary = merge_summary(plan);
        // Files compared before or after the impossible one may already be marked for conversion;
        // a plan that cannot run must not ask for any.
        for (auto& entry : plan.files) entry.convert = false;
        return plan;
    }

    // The result's kind: MP4 for pictures; for sound only, the first file's
    // kind of sound file (a file of several tracks in Matroska).
    const std::vector<StreamFacts> first_sound =
        sound_reference ? streams_of(*sound_reference, StreamKind::audio)
                        : std::vector<StreamFacts>{};
    std::vector<MergeFinding> silences;
    // With no sound in any file there is nothing to fill up, so no file is marked silent. In a
    // merge of sound only, none can be: a file without sound has already ended the plan as
    // "noSound".
    for (size_t k = 0; k < files.size() && sound_reference; ++k)
        if (!files[k].audio) {
            plan.files[k].silence = true;
            silences.push_back(about("silence", k));
        }
    const std::vector<StreamFacts> first_subtitles = streams_of(first, StreamKind::subtitle);
    // Both stay true for a result with pictures and for Matroska sound; only a single-track sound
    // file can clear them.
    bool chapters_held = true;
    bool sound_fits = true;
    if (!first.video) {
        // front() relies on the first file's sound facts and its stream list agreeing: sound that
        // is set must show up as a listed stream, or the list must be empty.
        const SoundFile* kind = nullptr;
        for (const SoundFile& candidate : kSoundFiles)
            if (first_sound.front().codec == candidate.codec) kind = &candidate;
        // Several tracks decide the kind whatever their codecs are. The codecs stay as they are,
        // since sound_fits remains true.
        if (first_sound.size() > 1) {
            plan.extension = ".mka";
            plan.format = "matroska";
        } else if (kind != nullptr) {
            plan.extension = kind->extension;
            plan.format = kind->format;
            chapters_held = kind->chapters;
        } else {
            plan.extension = ".m4a";
            plan.format = "ipod";
            // Makes add_tracks choose AAC for the track. A lone wmav2 track, for example, ends as
            // AAC in an .m4a file, with every wmav2 source re-encoded.
            sound_fits = false;
        }
    } else {
        // One entry per file. The list stays empty for sound only, which the check for direct
        // reading below tests.
        for (size_t k = 0; k < files.size(); ++k)
            plan.video_sources.push_back(video_source_of(files[k]));
    }

    // Every sound track (of the first file with sound) and subtitle of the
    // first file, matched in the others.
    std::vector<MergeFinding> losses;
    // Builds one MergeTrack per wanted stream, whose sources and reencode lists run parallel to
    // the files. A track that cannot be kept is marked in lost and still carried through the loop,
    // so that places stay aligned, then left out of the plan at the end.
    auto add_tracks = [&](StreamKind kind, const std::vector<StreamFacts>& wanted) {
        std::vector<MergeTrack> tracks(wanted.size());
        std::vector<bool> lost(wanted.size(), false);
        for (size_t t = 0; t < wanted.size(); ++t) {
            const StreamFacts& stream = wanted[t];
            MergeTrack& track = tracks[t];
            track.kind = kind;
            track.language = stream.language;
            track.title = stream.title;
            track.is_default = stream.is_default;
            track.forced = stream.forced;
            MergeFinding loss;
            // Counted from 1 as it is shown to the user, and within its kind: the second subtitle
            // is 2 however many sound tracks there are.
            loss.track = static_cast<int>(t + 1);
            loss.stream = kind == StreamKind::audio ? "audio" : "subtitle";
            loss.language = stream.language;
            if (kind == StreamKind::audio) {
                bool holds = first.video ? mp4_holds(stream.codec) : sound_fits;
                // When the codec changes to AAC here, even the reference file's own stream no
                // longer equals the track and is re-encoded.
                track.codec = holds ? stream.codec : "aac";
                track.sample_rate = stream.sample_rate;
                track.channels = stream.channels;
            } else if (!first.video) {
                loss.kind = "soundFileSubtitles";
                losses.push_back(loss);
                lost[t] = true;
            } else if (!is_text_subtitle(stream.codec)) {
                loss.kind = "imageSubtitle";
                losses.push_back(loss);
                lost[t] = true;
            } else {
                // Every kept subtitle becomes MP4's text form. It is not marked as re-encoded, as
                // that mark is for sound only.
                track.codec = "mov_text";
            }
        }
        for (size_t k = 0; k < files.size(); ++k) {
            std::vector<StreamFacts> offered = streams_of(files[k], kind);
            std::vector<int> match = match_streams(wanted, offered);
            bool alike = offered.size() == wanted.size();
            bool silent = kind == StreamKind::audio && plan.files[k].silence;
            for (size_t t = 0; t < wanted.size(); ++t) {
                // The order of the tests matters: match[t] equal to t proves that offered[t]
                // exists before its language is read.
                alike = alike && match[t] == static_cast<int>(t) &&
                        offered[t].language == wanted[t].language;
                if (silent) {
                    tracks[t].sources.push_back(kSilence);
                    tracks[t].reencode.push_back(false);
                    continue;
                }
                if (match[t] < 0) {
                    // A track is reported lost once, for the first file lacking it. If files 2 and
                    // 4 both lack track 2, only file 2 is named; a track already lost by its codec
                    // is not reported again.
                    if (!lost[t]) {
                        MergeFinding loss = about("missingTrack", k);
                        loss.track = static_cast<int>(t + 1);
                        loss.stream = kind == StreamKind::audio ? "audio" : "subtitle";
                        loss.language = wanted[t].language;
                        losses.push_back(std::move(loss));
                    }
                    lost[t] = true;
                    // Placeholders keep the lists one entry per file even though the track will be
                    // dropped.
                    tracks[t].sources.push_back("");
                    tracks[t].reencode.push_back(false);
                    continue;
                }
                const StreamFacts& source = offered[static_cast<size_t>(match[t])];
                tracks[t].sources.push_back(source_of(source));
                // Sound is copied only if codec, rate and channel count all equal the track's. A
                // 44100 Hz AAC stream for a 48000 Hz AAC track is re-encoded; a different layout
                // name with the same count is not.
                bool reencode =
                    kind == StreamKind::audio && (source.codec != tracks[t].codec ||
                                                  source.sample_rate != tracks[t].sample_rate ||
                                                  source.channels != tracks[t].channels);
                tracks[t].reencode.push_back(reencode);
                if (reencode) plan.files[k].sound = true;
            }
            // Runs once for sound and once for subtitles, so the search keeps "tracks" from being
            // entered twice. The first file is the reference and gets no differences.
            if (k > 0 && !alike && offered.size() + wanted.size() > 0 &&
                std::find(plan.files[k].differences.begin(), plan.files[k].differences.end(),
                          "tracks") == plan.files[k].differences.end())
                plan.files[k].differences.push_back("tracks");
        }
        for (size_t t = 0; t < tracks.size(); ++t) {
            MergeTrack& track = tracks[t];
            // A FLAC or ALAC stream keeps one sample size throughout, and the
            // first file's is not known: once any file is encoded to it,
            // every file is, at one size (losslessly: nothing is lost).
            bool lossless = track.codec == "flac" || track.codec == "alac";
            if (lossless && std::find(track.reencode.begin(), track.reencode.end(), true) !=
                                track.reencode.end()) {
                // With three FLAC files of which only the second differs in rate, {false, true,
                // false} becomes all true. The files added this way get no sound mark, so the
                // findings still name only those that really differ.
                std::fill(track.reencode.begin(), track.reencode.end(), true);
                if (!first.video) plan.direct = false;
            }
            if (!lost[t]) plan.tracks.push_back(std::move(track));
        }
    };
    // Sound goes before subtitles, which fixes their order in plan.tracks and in the losses.
    add_tracks(StreamKind::audio, first_sound);
    add_tracks(StreamKind::subtitle, first_subtitles);

    bool any_chapters = false;
    for (const MediaFacts& file : files) any_chapters = any_chapters || !file.chapters.empty();
    plan.chapters = any_chapters && chapters_held;
    if (any_chapters && !chapters_held) {
        auto loss = MergeFinding::of("chaptersDropped");
        // Cuts the leading dot: ".mp3" is told as "mp3". Only rows of kSoundFiles clear
        // chapters_held, so an extension is set here.
        loss.extension = plan.extension.substr(1);
        losses.push_back(std::move(loss));
    }

    // The concatenation reads the files themselves only when each stream
    // sits at the same place in every file and nothing is re-encoded.
    // With pictures the join either copies the sound through the
    // concatenation (when every file's sits where the first's does and fits
    // it) or reads each file's sound itself and encodes it once (see
    // merge_video in videos.cpp): only pictures and subtitles must sit alike.
    auto joined_as_is = [&](const MergeTrack& track) {
        return !first.video || track.kind != StreamKind::audio;
    };
    // Sources are compared as texts with the first file's: "0:1" against "0:2" means that the
    // stream sits elsewhere, so direct reading is ruled out.
    for (size_t k = 1; k < files.size(); ++k) {
        if (!plan.video_sources.empty() && plan.video_sources[k] != plan.video_sources[0])
            plan.direct = false;
        for (const MergeTrack& track : plan.tracks)
            if (joined_as_is(track) && track.sources[k] != track.sources[0]) plan.direct = false;
    }
    std::vector<MergeFinding> sound_changes;
    for (size_t k = 0; k < files.size(); ++k) {
        if (!plan.files[k].sound) continue;
        if (!first.video) plan.direct = false;
        MergeFinding change = about("soundConverted", k);
        // Picks the sound keys out of all differences, in table order. The list can stay empty, as
        // when every file has a codec the result cannot hold; finding_text then gives that reason
        // instead.
        for (const Field& field : kAudioFields)
            for (const auto& difference : plan.files[k].differences)
                if (difference == field.key) change.fields.push_back(field.key);
        sound_changes.push_back(std::move(change));
    }

    // Re-encoded sound alone leaves the route lossless, which here speaks of the pictures.
    plan.route = conversions.empty() ? MergeRoute::lossless : MergeRoute::convert;
    if (plan.route == MergeRoute::convert) plan.direct = false;
    plan.findings = std::move(conversions);
    // The order is conversions, sound changes, silences, losses. note_sound_encoded depends on it
    // to find its place.
    for (auto* part : {&sound_changes, &silences, &losses})
        plan.findings.insert(plan.findings.end(), part->begin(), part->end());
    for (const MergeFinding& finding : plan.findings)
        if (is_loss(finding)) plan.losses.push_back(finding_text(finding));
    // Silence is laid under a picture by encoding the sound once.
    if (!silences.empty() && sound_changes.empty() && plan.route == MergeRoute::lossless)
        note_sound_encoded(plan);
    plan.summary = merge_summary(plan);
    return plan;
}

namespace {

// "container" and "tracks" have no label, but they never reach a finding's fields, which take only
// keys of the two tables.
const char* field_label(const std::string& key) {
    for (const Field& field : kVideoFields)
        if (key == field.key) return field.label;
    for (const Field& field : kAudioFields)
        if (key == field.key) return field.label;
    return "";
}

std::string fields_text(const std::vector<std::string>& fields) {
    std::vector<std::string> labels;
    for (const auto& key : fields) labels.push_back(field_label(key));
    return joined(labels, "、");
}

// Any stream other than "audio" is told as a subtitle, so a finding about a track must have its
// stream set.
std::string track_noun(const MergeFinding& finding) {
    return finding.stream == "audio" ? "音轨" : "字幕";
}

// The findings of one kind of part, told and joined.
std::string texts_of(const std::vector<MergeFinding>& findings,
                     bool (*belongs)(const MergeFinding&)) {
    std::vector<std::string> texts;
    for (const MergeFinding& finding : findings)
        if (belongs(finding)) texts.push_back(finding_text(finding));
    return joined(texts, "；");
}

// plan_merge makes no finding of this kind; in the summary it goes before the other problems.
bool is_unreadable(const MergeFinding& f) {
    return f.kind == "unreadable";
}
// Must name each kind plan_merge puts in its impossible list, else the summary would give no
// reason after "无法合并：".
bool is_problem(const MergeFinding& f) {
    return f.kind == "noFiles" || f.kind == "noStreams" || f.kind == "noPicture" ||
           f.kind == "pictureFirstLacks" || f.kind == "noSound";
}
bool is_conversion(const MergeFinding& f) {
    return f.kind == "convert";
}
bool is_sound_change(const MergeFinding& f) {
    return f.kind == "soundConverted";
}
bool is_sound_encoded(const MergeFinding& f) {
    return f.kind == "soundEncoded";
}
bool is_silence(const MergeFinding& f) {
    return f.kind == "silence";
}

}  // namespace

// Decides three things at once: what enters plan.losses, what the summary tells as a warning, and
// where note_sound_encoded inserts. A new kind of loss has to be added here and given a text in
// finding_text.
bool is_loss(const MergeFinding& f) {
    return f.kind == "imageSubtitle" || f.kind == "soundFileSubtitles" ||
           f.kind == "missingTrack" || f.kind == "chaptersDropped";
}

// A kind without a text comes back as its own name. "soundEncoded" is one: merge_summary only
// checks that it is present and words it itself.
std::string finding_text(const MergeFinding& f) {
    const std::string& k = f.kind;
    if (k == "noFiles") return "没有要合并的视频";
    if (k == "noStreams") return f.file + " 没有画面也没有声音";
    if (k == "noPicture") return f.file + " 没有画面";
    if (k == "pictureFirstLacks") return f.file + " 有画面而第一个文件没有";
    if (k == "noSound") return f.file + " 没有声音";
    if (k == "unreadable") return f.file + "（" + f.reason + "）";
    if (k == "convert") return f.file + "（" + fields_text(f.fields) + "不同）";
    if (k == "silence") return f.file + " 没有声音，将以静音填充";
    if (k == "soundConverted")
        return f.file + (f.fields.empty() ? std::string("（结果无法保存其声音）")
                                          : "（" + fields_text(f.fields) + "不同）");
    // Shared by the kinds below that concern one track: track 2, audio, language eng gives "第 2
    // 条音轨（eng）".
    const std::string which =
        "第 " + std::to_string(f.track) + " 条" + track_noun(f) + language_note(f.language);
    if (k == "imageSubtitle") return which + "是图像字幕，MP4 不能保存";
    if (k == "soundFileSubtitles") return which + "：声音文件不能保存字幕";
    if (k == "missingTrack")
        return f.file + " 没有" + track_noun(f) + language_note(f.language) + "与第一个文件的第 " +
               std::to_string(f.track) + " 条" + track_noun(f) + "对应，结果将不含这条" +
               track_noun(f);
    if (k == "chaptersDropped") return f.extension + " 文件不能保存章节，章节将略去";
    return k;
}

void note_sound_encoded(MergePlan& plan) {
    // Told after the sound converted, before the silences and the losses.
    auto after = std::find_if(plan.findings.begin(), plan.findings.end(),
                              [](const MergeFinding& f) { return is_silence(f) || is_loss(f); });
    // Without silences or losses the place found is the end, so the finding is appended. The
    // summary has to be rebuilt because it was made from the findings before this one.
    plan.findings.insert(after, MergeFinding::of("soundEncoded"));
    plan.summary = merge_summary(plan);
}

// Reads only the route and the findings, so both must be final. A lossless merge with one silent
// file b.mp4 reads "画面可以无损合并，声音将重新编码一次；b.mp4 没有声音，将以静音填充".
std::string merge_summary(const MergePlan& plan) {
    const auto& findings = plan.findings;
    std::string summary;
    if (plan.route == MergeRoute::impossible) {
        // Unreadable files hide the other problems, since what is missing in a file that could not
        // be read says nothing about it.
        std::string unreadable = texts_of(findings, is_unreadable);
        return "无法合并：" +
               (unreadable.empty() ? texts_of(findings, is_problem) : "无法读取 " + unreadable);
    }
    std::string sound = texts_of(findings, is_sound_change);
    if (plan.route == MergeRoute::convert) {
        // There is one conversion finding per file, so counting findings counts files.
        size_t count = std::count_if(findings.begin(), findings.end(), is_conversion);
        summary =
            "需要先转换 " + std::to_string(count) + " 个文件：" + texts_of(findings, is_conversion);
    } else if (std::any_of(findings.begin(), findings.end(), is_sound_encoded)) {
        summary = "画面可以无损合并，声音将重新编码一次";
    } else {
        // The word for lossless is left out as soon as any sound is converted.
        summary = sound.empty() ? "可以无损合并" : "可以合并";
    }
    if (!sound.empty())
        summary +=
            (plan.route == MergeRoute::convert ? "；声音将转换：" : "，声音将转换：") + sound;
    std::string silences = texts_of(findings, is_silence);
    if (!silences.empty()) summary += "；" + silences;
    std::string losses = texts_of(findings, is_loss);
    if (!losses.empty()) summary += "。注意：" + losses;
    return summary;
}

namespace {

struct Encoder {
    // The name given to "-c", which may differ from the codec's name: h264 is made by libx264.
    std::string codec;
    // The encoder's quality settings, added after the stream's other options.
    std::vector<std::string> args;
};

// nullopt tells the caller that a file of this codec cannot be made to match.
std::optional<Encoder> video_encoder(const std::string& codec) {
    if (codec == "h264") return Encoder{"libx264", {"-preset", "veryfast", "-crf", "18"}};
    if (codec == "hevc")
        return Encoder{"libx265",
                       {"-preset", "fast", "-crf", "20", "-x265-params", "log-level=error"}};
    if (codec == "mpeg4") return Encoder{"mpeg4", {"-q:v", "2"}};
    if (codec == "mpeg2video") return Encoder{"mpeg2video", {"-q:v", "2"}};
    if (codec == "mjpeg") return Encoder{"mjpeg", {"-q:v", "2"}};
    if (codec == "wmv2") return Encoder{"wmv2", {"-q:v", "2"}};
    // For this encoder a bit rate of 0 leaves the quality given by "-crf" as the only control.
    if (codec == "vp9")
        return Encoder{"libvpx-vp9",
                       {"-crf", "30", "-b:v", "0", "-deadline", "good", "-cpu-used", "4"}};
    if (codec == "vp8") return Encoder{"libvpx", {"-crf", "10", "-b:v", "4M"}};
    return std::nullopt;
}

// Arguments that name a stream end in ":a"; sound_arguments relies on that ending to aim them at a
// single track.
std::optional<Encoder> audio_encoder(const std::string& codec) {
    if (codec == "aac") return Encoder{"aac", {"-b:a", "192k"}};
    if (codec == "mp3") return Encoder{"libmp3lame", {"-b:a", "192k"}};
    if (codec == "opus") return Encoder{"libopus", {"-b:a", "160k"}};
    if (codec == "vorbis") return Encoder{"libvorbis", {"-q:a", "5"}};
    if (codec == "ac3" || codec == "eac3" || codec == "mp2" || codec == "flac" || codec == "alac" ||
        codec == "wmav2" || codec.starts_with("pcm_"))
        return Encoder{codec, {}};  // the tool's own encoders of these carry their names
    return std::nullopt;
}

// Six significant digits without trailing zeros: 29.97002997 gives "29.97" and 25 gives "25".
std::string rate_text(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", rate);
    return text;
}

}  // namespace

// Arguments that bring another file to the reference's codecs, size, rates and channels. One
// stream that cannot be matched makes the whole answer nullopt, while a reference with neither
// picture nor sound gives an empty list.
std::optional<std::vector<std::string>> matching_arguments(const MediaFacts& reference) {
    std::vector<std::string> args;
    if (reference.video) {
        const VideoFacts& v = *reference.video;
        auto encoder = video_encoder(v.codec);
        if (!encoder || v.width <= 0 || v.height <= 0) return std::nullopt;
        std::string w = std::to_string(v.width);
        std::string h = std::to_string(v.height);
        // Shrinks or enlarges the picture to fit inside the frame, then centres it on bars so
        // nothing is stretched or cut. For a 1920x1080 reference, a 1280x960 picture becomes
        // 1440x1080 with (1920-1440)/2 = 240 pixels on each side.
        std::string filters = "scale=" + w + ":" + h +
                              ":force_original_aspect_ratio=decrease,pad=" + w + ":" + h +
                              ":(ow-iw)/2:(oh-ih)/2,setsar=1";
        // A rate of 0 or an empty pixel format means unknown, so that filter is left out rather
        // than failing the whole set.
        if (v.frame_rate > 0) filters += ",fps=" + rate_text(v.frame_rate);
        if (!v.pixel_format.empty()) filters += ",format=" + v.pixel_format;
        args.insert(args.end(), {"-map", "0:v:0", "-vf", filters, "-c:v", encoder->codec});
        args.insert(args.end(), encoder->args.begin(), encoder->args.end());
    }
    if (reference.audio) {
        const AudioFacts& a = *reference.audio;
        auto encoder = audio_encoder(a.codec);
        if (!encoder || a.sample_rate <= 0 || a.channels <= 0) return std::nullopt;
        args.insert(args.end(), {"-map", "0:a:0", "-c:a", encoder->codec, "-ar",
                                 std::to_string(a.sample_rate), "-ac", std::to_string(a.channels)});
        args.insert(args.end(), encoder->args.begin(), encoder->args.end());
    }
    return args;
}

// The picture half of matching_arguments without its stream choice, so the caller has to map the
// picture itself.
std::optional<std::vector<std::string>> picture_arguments(const MediaFacts& reference) {
    MediaFacts picture = reference;
    // Removed on a copy first, so that a sound codec without an encoder cannot turn the answer
    // into nullopt.
    picture.audio.reset();
    auto args = matching_arguments(picture);
    if (!args) return std::nullopt;
    std::vector<std::string> out;
    for (size_t k = 0; k < args->size(); ++k) {
        // Skips the option together with its value; leaving "0:v:0" behind would make the tool
        // read it as an output name.
        if ((*args)[k] == "-map") {
            ++k;
            continue;
        }
        out.push_back((*args)[k]);
    }
    return out;
}

// slot is the track's place among the output's sound streams, counted from 0: slot 1 gives
// "-c:a:1" and "-ar:a:1", so each track keeps its own settings.
std::optional<std::vector<std::string>> sound_arguments(const MergeTrack& track, size_t slot) {
    auto encoder = audio_encoder(track.codec);
    if (!encoder || track.sample_rate <= 0 || track.channels <= 0) return std::nullopt;
    const std::string at = ":a:" + std::to_string(slot);
    std::vector<std::string> args = {"-c" + at,  encoder->codec,
                                     "-ar" + at, std::to_string(track.sample_rate),
                                     "-ac" + at, std::to_string(track.channels)};
    // One sample size for every part (see plan_merge).
    if (track.codec == "flac") args.insert(args.end(), {"-sample_fmt" + at, "s32"});
    // The ALAC encoder takes planar samples, hence another format name than for FLAC at the same
    // size.
    if (track.codec == "alac") args.insert(args.end(), {"-sample_fmt" + at, "s32p"});
    for (size_t k = 0; k < encoder->args.size(); ++k) {
        // "-b:a" names every sound stream: this one only.
        std::string arg = encoder->args[k];
        // Looks back at the encoder's own list, where the option still reads "-b:a". The rate is
        // 64k per channel but at least 192k: two channels give max(192, 128) = 192k, six give
        // 384k.
        if (k > 0 && encoder->args[k - 1] == "-b:a" && track.codec == "aac")
            arg = std::to_string(std::max(192, 64 * track.channels)) + "k";  // 5.1 needs more
        // Only option names end in ":a", so values pass through unchanged: for slot 1 "-b:a"
        // becomes "-b:a:1".
        args.push_back(arg.ends_with(":a") ? arg.substr(0, arg.size() - 2) + at : arg);
    }
    return args;
}

// Picks the container for a part by the reference's codecs: h264 with aac gives "mpegts", while
// h264 with opus or any vp9 gives "matroska". A stream the reference lacks counts as fitting, so
// one unsuitable codec is what decides for Matroska.
std::string part_container(const MediaFacts& reference) {
    auto in = [](const std::string& codec, std::initializer_list<const char*> list) {
        for (const char* name : list)
            if (codec == name) return true;
        return false;
    };
    bool video_fits = !reference.video ||
                      in(reference.video->codec, {"h264", "hevc", "mpeg2video", "mpeg1video"});
    bool audio_fits =
        !reference.audio || in(reference.audio->codec, {"aac", "mp3", "mp2", "ac3", "eac3"});
    return video_fits && audio_fits ? "mpegts" : "matroska";
}
