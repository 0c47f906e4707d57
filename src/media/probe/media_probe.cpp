#include "media/probe/media_probe.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>

#include "app/codec.h"
#include "app/text.h"
#include "media/files/path_parts.h"
#include "media/probe/images.h"
#include "media/run/ffmpeg.h"
#include "media/run/job_output.h"
#include "platform/process.h"
#include "platform/work_files.h"

namespace {

// Each still is made in a folder of its own (0700, a fresh name), so that no
// other user can plant a link at a predictable name and two runs for the same
// id never share a file. As a work folder it is noted for the next start to
// remove should the program be killed while it exists.
Result<std::unique_ptr<WorkFolder>> still_folder() {
    std::error_code ignored;
    return WorkFolder::create(std::filesystem::temp_directory_path(ignored).string(), ".stills");
}

std::string still_file(const WorkFolder& folder, const std::string& id) {
    return folder.path() + "/" + id + ".jpg";
}

// A record's still is the last key frame at or before one second of the
// input's own timeline (which starts at 0 whatever the file's start time).
// The decoder is told to skip every other picture, so a still costs a key
// frame or two however far apart the key frames are.
const char* const kKeyFramesOnly[] = {"-skip_frame", "nokey"};

// Read from the start: the key frames up to one second, the last of them
// first. The trim ends the reading at the first key frame from two seconds
// on; the selection keeps the times up to one second exactly.
const char* const kLastKeyFrameFromStart = "trim=end=2,select='lte(t,1)'";
const char* const kLastFirst = "reverse";

// Sought to one second through a key-frame index, with times counted from
// that second: the reader lands on a key frame before or at it, the one the
// trim keeps. A stream whose pictures are decoded out of order is indexed by
// decoding time and may land on a key frame shown just after the second; the
// selection drops it and the input is asked again on its own.
const char* const kLandedKeyFrame = "trim=end_frame=1,select='lte(t,0)'";

// The first picture at or after one second, for the inputs without a key
// frame up to it (a file cut between key frames).
const char* const kFirstFromOneSecond = "trim=start=1";

// The one picture's time, from 0, so that no frame-rate rule drops a picture
// whose time is before the output's start.
const char* const kFromZero = "setpts=PTS-STARTPTS";

// A record's still is shown small (a list's 60-pixel cell, a tile at most 285
// pixels wide or 430 high): it is made at most 640 pixels wide and high, in
// the picture's proportions, which also spares encoding the whole frame.
const char* const kStillSize =
    "scale=w='min(640,iw)':h='min(640,ih)':force_original_aspect_ratio=decrease:"
    "force_divisible_by=2";

// Containers whose reader seeks through an index of key frames and lands on
// the last key frame at or before the asked time: sought to one second, such
// an input's first key frame is its still, and the reading stops there.
// Other readers may land past a key frame, or (Matroska, with pictures
// decoded out of order) on an earlier one; they are read from the start.
// The MP4 and QuickTime reader is such a reader; these are how the tool names
// it in the description and the extensions that make a file likely its.
const char* const kIndexedReader = "mov,mp4,m4a,3gp,3g2,mj2";

bool named_like_indexed_container(const std::string& path) {
    std::string extension = ascii_lower(extension_of(path));
    return extension == "mp4" || extension == "m4v" || extension == "mov" || extension == "3gp";
}

// Whether the description of input k says the tool read it with the indexed
// reader.
bool read_as_indexed_container(std::string_view section, size_t k) {
    std::string head = "Input #" + std::to_string(k) + ", " + kIndexedReader + ", from ";
    return section.substr(0, head.size()) == head;
}

std::vector<std::string> still_arguments(const std::string& path, const std::string& target) {
    return {"-hide_banner", "-y",  "-i", path_argument(path), "-ss", "00:00:01", "-vframes", "1",
            "-y",           target};
}

std::string joined(std::initializer_list<std::string_view> filters) {
    std::string chain;
    for (std::string_view filter : filters) {
        if (!chain.empty()) chain += ",";
        chain += filter;
    }
    return chain;
}

// The filters that make an input's still, as it is read.
std::string still_filters(bool sought) {
    if (sought) return joined({kLandedKeyFrame, kStillSize, kFromZero});
    // Made small before they wait to be turned around.
    return joined({kLastKeyFrameFromStart, kStillSize, kLastFirst, kFromZero});
}

// A record's still from a run of its own, read from the start.
std::vector<std::string> record_still_arguments(const std::string& path,
                                                const std::string& target) {
    std::vector<std::string> args = {"-hide_banner", "-y"};
    args.insert(args.end(), std::begin(kKeyFramesOnly), std::end(kKeyFramesOnly));
    args.insert(args.end(), {"-i", path_argument(path), "-vf", still_filters(false), "-vframes",
                             "1", "-y", target});
    return args;
}

// The still of an input without a key frame up to one second.
std::vector<std::string> later_still_arguments(const std::string& path, const std::string& target) {
    return {"-hide_banner", "-y",
            "-i",           path_argument(path),
            "-vf",          joined({kFirstFromOneSecond, kStillSize}),
            "-vframes",     "1",
            "-y",           target};
}

// A still darker than this (of 255) shows nothing: a video that fades in
// from black has such a key frame first.
constexpr double kBlackBelow = 20;

// The first picture of the first ten seconds that is no longer dark (its
// mean luma, in the tool's 16 to 235 range, above 60).
std::vector<std::string> bright_still_arguments(const std::string& path,
                                                const std::string& target) {
    return {"-hide_banner",
            "-y",
            "-t",
            "10",
            "-i",
            path_argument(path),
            "-vf",
            joined({"signalstats",
                    "metadata=select:key=lavfi.signalstats.YAVG:value=60:function=greater",
                    kStillSize, kFromZero}),
            "-vframes",
            "1",
            "-y",
            target};
}

Status refuse_special(const std::string& path) {
    if (!is_special_file(path)) return done();
    spdlog::info("not a regular file, not probed: {}", path);
    return fail("Not a regular file: " + path);
}

// Reads the still and deletes it.
Result<std::string> read_still(const std::string& target) {
    std::ifstream in(target, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return fail(std::strerror(errno));
    in.close();
    if (std::remove(target.c_str()) != 0) return fail(std::strerror(errno));
    return bytes.str();
}

std::string data_uri(const std::string& jpeg) {
    return "data:image/jpeg;base64," + base64_encode(jpeg);
}

// Reads the still, deletes it and returns it as a data URI.
Result<std::string> take_still(const std::string& target) {
    auto bytes = read_still(target);
    if (!bytes) return fail(bytes, bytes.error());
    return data_uri(*bytes);
}

bool looks_black(const std::string& jpeg) {
    auto brightness = mean_brightness(jpeg);
    return brightness && *brightness < kBlackBelow;
}

// The still at `target`, or where it is black the first bright picture
// (kept black when there is none): as a data URI.
Result<std::string> take_bright_still(const Tool& tool, const std::string& path,
                                      const std::string& target) {
    auto bytes = read_still(target);
    if (!bytes) return fail(bytes, bytes.error());
    if (!looks_black(*bytes)) return data_uri(*bytes);
    SpawnOptions discard;
    discard.capture_stdout = discard.capture_stderr = false;
    CapturedRun bright =
        run_short(tool, bright_still_arguments(path, target), discard, kProbeTimeLimit);
    if (bright.started && !bright.timed_out && bright.exit_status == 0)
        if (auto brighter = read_still(target); brighter && !brighter->empty())
            return data_uri(*brighter);
    std::remove(target.c_str());
    return data_uri(*bytes);
}

// The inputs described with at least one video stream; every input when one
// was not described (the run stopped while opening them, for another reason).
std::vector<size_t> inputs_with_video(const std::vector<std::string_view>& sections) {
    bool all_described = std::none_of(sections.begin(), sections.end(),
                                      [](std::string_view section) { return section.empty(); });
    std::vector<size_t> videos;
    for (size_t k = 0; k < sections.size(); ++k)
        if (!all_described || count_video_streams(sections[k]) > 0) videos.push_back(k);
    return videos;
}

}  // namespace

Result<MediaInfo> get_video_info(const Tool& tool, const std::string& path, CancelScope* scope) {
    auto text = get_ffprobe(tool, path, scope);
    if (!text) return fail(text, text.error());
    return parse_media_info(*text, path);
}

Result<std::string> get_video_thumb(const Tool& tool, const std::string& path,
                                    const std::string& id) {
    if (auto regular = refuse_special(path); !regular) return fail(regular, regular.error());
    auto folder = still_folder();
    if (!folder) return fail(folder, folder.error());
    std::string target = still_file(**folder, id);
    SpawnOptions discard;
    discard.capture_stdout = discard.capture_stderr = false;
    CapturedRun run = run_short(tool, still_arguments(path, target), discard, kProbeTimeLimit);
    if (!run.started) return fail(run.error);
    if (run.timed_out) return fail("ffmpeg took too long to make a still of " + path);
    return take_still(target);
}

std::vector<std::optional<InfoAndStill>> get_infos_and_stills(
    const Tool& tool, const std::vector<std::string>& paths) {
    std::vector<std::optional<InfoAndStill>> answers(paths.size());
    // A special file would block the whole run; such paths are asked alone.
    for (const auto& path : paths)
        if (is_special_file(path)) return answers;
    auto folder = still_folder();
    if (!folder) return answers;
    std::vector<bool> seek(paths.size());
    for (size_t k = 0; k < paths.size(); ++k) seek[k] = named_like_indexed_container(paths[k]);
    std::vector<std::string> args = {"-hide_banner", "-y"};
    // One decoding thread each: the caller keeps every core busy with runs of
    // its own, and a decoder's threads cost more than they give for the key
    // frame or two a still needs.
    for (size_t k = 0; k < paths.size(); ++k) {
        args.insert(args.end(), {"-threads", "1"});
        args.insert(args.end(), std::begin(kKeyFramesOnly), std::end(kKeyFramesOnly));
        if (seek[k]) args.insert(args.end(), {"-ss", "00:00:01", "-noaccurate_seek"});
        args.insert(args.end(), {"-i", path_argument(paths[k])});
    }
    for (size_t k = 0; k < paths.size(); ++k) {
        // Each output takes its own input's video, the way a lone run's
        // default choice does for a file with a single video stream.
        args.insert(args.end(), {"-map", std::to_string(k) + ":v?", "-vf", still_filters(seek[k]),
                                 "-vframes", "1", still_file(**folder, std::to_string(k))});
    }
    SpawnOptions keep_errors;
    keep_errors.capture_stdout = false;
    // A shared run holds a decoder and its zeroed picture buffers per input;
    // backed by huge pages they fault in at a small share of the cost.
    keep_errors.extra_environment = {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};
    CapturedRun run = run_short(tool, args, keep_errors, kProbeTimeLimit);
    if (!run.started || run.timed_out) return answers;
    std::string text = to_utf8_lossy(run.err);
    auto sections = input_sections(text, paths.size());
    if (auto videos = inputs_with_video(sections); videos.size() < paths.size()) {
        // An output without a stream stops the whole run before any still is
        // made: the others run again together, those without video alone.
        if (videos.empty()) return answers;
        std::vector<std::string> video_paths;
        for (size_t k : videos) video_paths.push_back(paths[k]);
        auto video_answers = get_infos_and_stills(tool, video_paths);
        for (size_t j = 0; j < videos.size(); ++j) answers[videos[j]] = std::move(video_answers[j]);
        return answers;
    }
    for (size_t k = 0; k < paths.size(); ++k) {
        std::string still_path = still_file(**folder, std::to_string(k));
        // A sought input must have been read by an indexed reader, whatever
        // its name says; else only a run of its own vouches for its still.
        if (sections[k].empty() || count_video_streams(sections[k]) != 1 ||
            (seek[k] && !read_as_indexed_container(sections[k], k))) {
            std::remove(still_path.c_str());
            continue;
        }
        // A black still is asked again alone, where a brighter one is looked for.
        auto still = read_still(still_path);
        if (still && !looks_black(*still))
            answers[k] = InfoAndStill{std::string(sections[k]), data_uri(*still)};
    }
    return answers;
}

Result<InfoAndStill> get_info_and_still(const Tool& tool, const std::string& path,
                                        const std::string& id) {
    if (auto regular = refuse_special(path); !regular) return fail(regular, regular.error());
    auto folder = still_folder();
    if (!folder) return fail(folder, folder.error());
    std::string target = still_file(**folder, id);
    SpawnOptions keep_errors;
    keep_errors.capture_stdout = false;
    CapturedRun run =
        run_short(tool, record_still_arguments(path, target), keep_errors, kProbeTimeLimit);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.timed_out) {
        std::remove(target.c_str());
        return fail("ffmpeg took too long to describe " + path);
    }
    std::string info_text = to_utf8_lossy(run.err);
    auto still = take_bright_still(tool, path, target);
    if (!still && count_video_streams(input_description(info_text)) > 0) {
        // No key frame up to one second: the first picture from it on.
        SpawnOptions discard;
        discard.capture_stdout = discard.capture_stderr = false;
        CapturedRun later =
            run_short(tool, later_still_arguments(path, target), discard, kProbeTimeLimit);
        if (later.timed_out) std::remove(target.c_str());
        if (later.started && !later.timed_out) still = take_bright_still(tool, path, target);
    }
    return InfoAndStill{std::move(info_text), std::move(still)};
}
