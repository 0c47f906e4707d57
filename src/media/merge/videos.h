// Joining several videos into one MP4 file (sound only: into a sound file of
// the first one's kind): every sound track and subtitle of the first file,
// matched in the others by language, with their chapters; by stream copy when
// their streams match, sound that does not fit re-encoded to the result's,
// pictures that differ re-encoded when the user agreed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/result.h"
#include "media/merge/merge_plan.h"
#include "media/probe/stream_facts.h"
#include "media/run/progress_text.h"
#include "media/run/stream_plan.h"
#include "media/tool/tool.h"
#include "platform/work_files.h"

struct MergedVideoData {
    std::string id;  // the input's record id; carried along only
    std::string filepath;
    double seconds = 0;  // the file's length, learnt by the check
};

// Why a merge request did not pass its check.
struct MergeCheckError {
    enum class Kind { unreadable_input, not_agreed, conversion_failed, cancelled } kind;
    std::string message;  // for the log
    std::string notice;   // for the page, in Chinese
};

// What the page learns before a merge: the facts of every file and the plan.
struct MergeCheck {
    std::vector<Result<MediaFacts>> facts;
    MergePlan plan;
    std::string output;  // where the result would go
};

struct MergedVideo {
    std::vector<MergedVideoData> file;  // the inputs in merge order
    std::string dir;                    // where the merged file goes; "" or "./": beside the first
    bool convert = false;               // the user agreed to re-encode the files that differ
    MediaFacts reference;               // the first input's streams, once checked
    // When the check wrote the inputs as parts: the seconds one half of the
    // progress stands for (the parts took the first half).
    int64_t staged_seconds = 0;
    // The plan the check made: the tracks the result holds and where each
    // file's come from, the result's kind. Once the inputs are parts, the
    // parts hold the picture and then the tracks, in the result's order.
    MergePlan plan;
    bool as_parts = false;
    // The files' chapters, each moved to where its file lands in the result.
    std::vector<ChapterFacts> chapters;
    // The files as the user gave them: where a merge with pictures reads
    // the sound from (the parts hold pictures and subtitles only).
    std::vector<MergedVideoData> originals;

    // Decodes the page's request {"file":[{"id","filepath"}...],"dir","convert"}.
    static Result<MergedVideo> from_json(const std::string& text);

    // The merged file's path: DIR/STEM_合并_YYYYMMDD.mp4 from the first input
    // (".m4a", ".mp3", ... when `extension` says so for sound only), written
    // in full. (The run moves the result to the first free name when that
    // file exists.)
    std::string output_path(const std::string& extension = ".mp4") const;

    // Describes and plans the inputs. When the plan is to convert (and the
    // user agreed), each input is written into the work folder as a part in
    // one container: the differing ones re-encoded to match the first, the
    // others by stream copy; the returned request names those parts. Writing
    // the parts reports the first half of the progress, the join the second.
    // Input paths come back written in full.
    std::variant<MergedVideo, MergeCheckError> check(const Tool& tool,
                                                     const std::string& work_folder,
                                                     ProgressCallback progress = nullptr,
                                                     CancelScope* scope = nullptr) const;

    // Writes the list file into the work folder and runs the concatenation
    // (with pictures: each file lasting exactly its picture; sound that fits
    // copied, each file's packets chosen to keep it under its picture, see
    // kept_sound_packets; other sound laid under each picture and encoded
    // once); the result is checked (every
    // planned track, the streams' lengths against the parts' and each other,
    // every joint decoding) before it is named. The failure message is
    // a short Chinese text for the page, or the runner's cancellation message.
    // result_named is told the result's final name (RunOptions::result_named).
    Status merge_video(const Tool& tool, const std::string& work_folder, const std::string& output,
                       ProgressCallback callback, CancelScope* scope = nullptr,
                       std::function<void(const std::string&)> result_named = {}) const;
};

// The facts and plan of the files, in order, and where their merge would go.
MergeCheck check_merge(const Tool& tool, const std::vector<std::string>& paths,
                       const std::string& dir);

// The concat list line of one input: file '...' with quotes written as '\''.
std::string concat_list_line(const std::string& path);

// The merged file's path for a first input and a folder ("" or "./" or ".":
// the first input's own folder).
std::string merged_output_path(const std::string& first_input, const std::string& dir,
                               const std::string& extension = ".mp4");

// What the merged file must hold stream by stream: the picture, then each
// planned track with its codec and language, and the chapters carried.
StreamPlan merged_stream_plan(const MergedVideo& checked);

// The ";FFMETADATA1" text of chapters, for the tool's metadata input.
std::string chapters_metadata(const std::vector<ChapterFacts>& chapters);

// A private work folder for the merge's list file and intermediates, beside
// the merged file (on its file system); removed with everything in it when
// the holder ends.
Result<std::unique_ptr<WorkFolder>> merge_work_folder(const MergedVideo& request);

// Per stream of a result, where it ends, from the packets of its last seconds.
struct StreamEnds {
    std::optional<double> video;
    std::optional<double> audio;
    std::optional<double> video_start;  // the earliest picture's time
};
// The packets of each stream in the tool's "framecrc" listing ("#tb N:
// num/den" and "#media_type N: video" headers, then "N, dts, pts, duration,
// size, crc" per packet), by the listing's stream index, in seconds.
struct ListedPacket {
    double time = 0;  // its presentation time
    double length = 0;
};
struct ListedStream {
    double time_base = 0;
    std::string type;  // "video", "audio", ...
    std::vector<ListedPacket> packets;
};
std::map<int, ListedStream> packets_from_framecrc(std::string_view text);

// Reads the tool's "framecrc" listing ("#tb N: num/den" and "#media_type N:
// video" headers, then "N, dts, pts, duration, size, crc" per packet) into
// the end, in seconds, of the first video and the first audio stream.
StreamEnds stream_ends_from_framecrc(std::string_view text);

// Where each file's sound packets of one track are kept when sound is
// copied across joins: per file, the packets [first, end) of its listing.
// A player plays copied packets one after another, each a whole frame
// (`frame` seconds of sound), whatever their times say; so at each join the
// next file's first kept packet is the one whose own place under its picture
// is nearest to where the packets before it end (its priming, before its
// picture, is dropped), and each file keeps its packets up to half a frame
// past its picture's end. Nullopt when a join cannot be held within half a
// frame (a file's sound ends well before its picture, or starts well after
// it): such sound must be decoded and laid under the pictures instead.
// `pictures[k]` holds (in file k's own time line) where its picture starts,
// ends, and where the file starts (the concatenation counts from there and
// gives each file until its picture ends).
struct FileTimes {
    double picture_start = 0;
    double picture_end = 0;
    double file_start = 0;
};
std::optional<std::vector<std::pair<size_t, size_t>>> kept_sound_packets(
    const std::vector<std::vector<ListedPacket>>& files, const std::vector<FileTimes>& pictures);

// The noise filter's "drop" expression that drops, from one track of the
// joined packets (the files' listings one after another, counted from 0),
// every packet outside the kept ones; "" when all are kept.
std::string dropped_packets_expression(const std::vector<size_t>& counts,
                                       const std::vector<std::pair<size_t, size_t>>& kept);
