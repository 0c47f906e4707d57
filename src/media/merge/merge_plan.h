// Whether a list of files can be joined by stream copy, and which of them
// must first be re-encoded to match the first one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media/probe/stream_facts.h"

enum class MergeRoute { lossless, convert, impossible };

struct MergeFilePlan {
    // What differs from the first file: "container", "videoCodec", "size",
    // "frameRate", "pixelFormat", "audioCodec", "sampleRate", "channels",
    // "tracks" (its sound tracks or subtitles are not the first's).
    std::vector<std::string> differences;
    bool convert = false;  // its picture must be re-encoded to match
    bool sound = false;    // some of its sound is re-encoded to fit the result
    bool silence = false;  // it has no sound: silence fills its part of every sound track
};

// The source of a sound track in a file that gets silence.
inline constexpr const char* kSilence = "";

// One sound track or subtitle of the result and, per file, the stream that
// fills it ("0:3", or "0:a:0" when the facts list no streams).
struct MergeTrack {
    StreamKind kind = StreamKind::audio;
    std::string language;
    std::string title;
    bool is_default = false;
    bool forced = false;
    // What the result holds: the first file's sound, or AAC where the
    // result's container cannot hold it; text subtitles as mov_text.
    std::string codec;
    int64_t sample_rate = 0;
    int channels = 0;
    std::vector<std::string> sources;  // kSilence for a file without sound
    std::vector<bool> reencode;        // per file: its sound is re-encoded to the result's
};

// One thing the check found, by kind (its wire name, listed under
// "mergeFindings" in web/src/wire.json) with its values, so that each side
// words it in its own language. Kinds by part of the summary: why the files
// cannot be joined ("noFiles", "noStreams", "noPicture", "pictureFirstLacks",
// "noSound", "unreadable"), a file to convert first ("convert"), a file whose
// sound is converted ("soundConverted"), the sound encoded once under
// pictures joined losslessly ("soundEncoded"), a file without sound that gets
// silence ("silence"), and what
// the result will not hold ("imageSubtitle", "soundFileSubtitles",
// "missingTrack", "chaptersDropped").
struct MergeFinding {
    std::string kind;
    std::string file;                 // the file it is about, by name
    std::vector<std::string> fields;  // the differences behind a conversion
    int track = 0;                    // counted from 1 among the first file's of `stream`
    std::string stream;               // "audio" or "subtitle"
    std::string language;             // the track's, as the tool tells it
    std::string reason;               // "unreadable": why, in the native side's words
    std::string extension;            // "chaptersDropped": the result's, without its dot

    static MergeFinding of(std::string kind, std::string file = "") {
        MergeFinding finding;
        finding.kind = std::move(kind);
        finding.file = std::move(file);
        return finding;
    }
};

struct MergePlan {
    MergeRoute route = MergeRoute::lossless;
    // The concatenation can read the files themselves: one container and one
    // time base (it does not convert timestamps between files). Otherwise
    // every file is first copied into a part of one container.
    bool direct = true;
    std::vector<MergeFinding> findings;  // in the summary's order
    std::string summary;                 // the findings told in Chinese (merge_summary)
    std::vector<MergeFilePlan> files;
    // The picture of every file: "0:N" per file; empty for sound only.
    std::vector<std::string> video_sources;
    std::vector<MergeTrack> tracks;  // sound tracks, then subtitles, in the result's order
    // What the result will not hold, each said in Chinese: a track some file
    // lacks, subtitles the container cannot hold, chapters left out.
    std::vector<std::string> losses;
    bool chapters = false;           // the files' chapters are carried, each moved to its place
    std::string extension = ".mp4";  // of the result: ".m4a", ".mp3", ... for sound only
    std::string format = "mp4";      // the tool's muxer of the result
};

// Plans the merge of files with these facts, named (for the summary) as
// given. Only the container may differ for a lossless merge; a file without a
// picture among videos (or the other way round) cannot be joined, nor one
// without sound among sound files. Among videos, the sound tracks are those of
// the first file with sound, and a file without sound gets silence.
MergePlan plan_merge(const std::vector<MediaFacts>& files, const std::vector<std::string>& names);

// The plan's line in Chinese, from its route and findings; its losses are
// those findings' texts.
std::string merge_summary(const MergePlan& plan);

// Tells in the plan that its join, lossless for the picture, encodes the
// sound once (it cannot copy it across the joins).
void note_sound_encoded(MergePlan& plan);
std::string finding_text(const MergeFinding& finding);
bool is_loss(const MergeFinding& finding);

const char* route_name(MergeRoute route);

// Frame rates closer than this count as equal (29.97 against 30000/1001).
inline constexpr double kFrameRateTolerance = 0.01;

// The output arguments that re-encode a file to match the reference's
// streams: its codecs, picture size (scaled to fit and padded, keeping the
// aspect), frame rate, pixel format, sample rate and channels. Nullopt when
// no encoder is known for one of the reference's codecs.
std::optional<std::vector<std::string>> matching_arguments(const MediaFacts& reference);

// The output arguments that re-encode the picture only, as matching_arguments
// does, for the output's stream that the caller maps.
std::optional<std::vector<std::string>> picture_arguments(const MediaFacts& reference);

// The output arguments that encode the result's sound track at `slot` among
// the output's sound streams to the track's codec, rate and channels.
std::optional<std::vector<std::string>> sound_arguments(const MergeTrack& track, size_t slot);

// The container the parts of a merge are written in before they are joined:
// "mpegts" for codecs that carry their parameters in the stream (the parts
// of different encoders then join cleanly), else "matroska".
std::string part_container(const MediaFacts& reference);
