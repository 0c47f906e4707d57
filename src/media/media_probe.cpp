#include "media/media_probe.h"

#include <spdlog/spdlog.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string_view>

#include "app/codec.h"
#include "app/text.h"
#include "media/ffmpeg.h"
#include "media/job_output.h"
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

// The pictures from one second on (of the input's own timeline, which
// starts at 0 whatever the file's start time).
const char* const kStillTrim = "trim=start=1";

// A record's still is shown small (a list's 60-pixel cell, a tile at most 285
// pixels wide or 430 high): it is made at most 640 pixels wide and high, in
// the picture's proportions, which also spares encoding the whole frame.
const char* const kStillSize =
    "scale=w='min(640,iw)':h='min(640,ih)':force_original_aspect_ratio=decrease:"
    "force_divisible_by=2";

// Containers whose reader seeks through an index of key frames and lands on
// the last key frame at or before the asked time. Seeking such an input to
// one second and decoding on from there (the tool's exact seek) gives the
// picture the trim gives, without decoding the pictures before that key
// frame. Other readers may land past a key frame and show a later picture.
struct IndexedContainer {
    const char* suffix;  // the name's ending, lower-case, that makes a file likely one
    const char* reader;  // how the tool names its reader in the description
};
const IndexedContainer kIndexedContainers[] = {
    {".mp4", "mov,mp4,m4a,3gp,3g2,mj2"}, {".m4v", "mov,mp4,m4a,3gp,3g2,mj2"},
    {".mov", "mov,mp4,m4a,3gp,3g2,mj2"}, {".3gp", "mov,mp4,m4a,3gp,3g2,mj2"},
    {".mkv", "matroska,webm"},           {".webm", "matroska,webm"}};

bool named_like_indexed_container(const std::string& path) {
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& container : kIndexedContainers) {
        std::string_view suffix = container.suffix;
        if (lower.size() >= suffix.size() &&
            lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

// Whether the description of input k says the tool read it with one of the
// indexed readers.
bool read_as_indexed_container(std::string_view section, size_t k) {
    for (const auto& container : kIndexedContainers) {
        std::string head = "Input #" + std::to_string(k) + ", " + container.reader + ", from ";
        if (section.substr(0, head.size()) == head) return true;
    }
    return false;
}

std::vector<std::string> still_arguments(const std::string& path, const std::string& target) {
    return {"-hide_banner", "-y",  "-i", path_argument(path), "-ss", "00:00:01", "-vframes", "1",
            "-y",           target};
}

// A record's still from a run of its own: the first picture at or after one
// second, made small.
std::vector<std::string> record_still_arguments(const std::string& path,
                                                const std::string& target) {
    return {"-hide_banner", "-y",
            "-i",           path_argument(path),
            "-vf",          std::string(kStillTrim) + "," + kStillSize,
            "-vframes",     "1",
            "-y",           target};
}

Status refuse_special(const std::string& path) {
    if (!is_special_file(path)) return done();
    spdlog::info("not a regular file, not probed: {}", path);
    return fail("Not a regular file: " + path);
}

// Reads the still, deletes it and returns it as a data URI.
Result<std::string> take_still(const std::string& target) {
    std::ifstream in(target, std::ios::binary);
    if (!in) return fail(std::strerror(errno));
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return fail(std::strerror(errno));
    in.close();
    if (std::remove(target.c_str()) != 0) return fail(std::strerror(errno));
    return "data:image/jpeg;base64," + base64_encode(bytes.str());
}

}  // namespace

Result<MediaInfo> get_video_info(const Tool& tool, const std::string& path, CancelScope* scope) {
    auto text = get_ffprobe(tool, path, scope);
    if (!text) return fail(text.error());
    return parse_media_info(*text, path);
}

Result<std::string> get_video_thumb(const Tool& tool, const std::string& path,
                                    const std::string& id) {
    if (auto regular = refuse_special(path); !regular) return fail(regular.error());
    auto folder = still_folder();
    if (!folder) return fail(folder.error());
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
    // its own, and a decoder's threads cost more than they give for the
    // second of pictures a still needs.
    for (size_t k = 0; k < paths.size(); ++k) {
        args.insert(args.end(), {"-threads", "1"});
        if (seek[k]) args.insert(args.end(), {"-ss", "00:00:01"});
        args.insert(args.end(), {"-i", path_argument(paths[k])});
    }
    for (size_t k = 0; k < paths.size(); ++k) {
        // Each output takes its own input's video, the way a lone run's
        // default choice does for a file with a single video stream. Where
        // the input is not sought, the trim keeps the first picture at or
        // after one second, as "-ss" on the output does, but ahead of the
        // scaling, so the pictures before it are never scaled.
        std::string filters = seek[k] ? kStillSize : std::string(kStillTrim) + "," + kStillSize;
        args.insert(args.end(), {"-map", std::to_string(k) + ":v?", "-vf", filters, "-vframes", "1",
                                 still_file(**folder, std::to_string(k))});
    }
    SpawnOptions keep_errors;
    keep_errors.capture_stdout = false;
    CapturedRun run = run_short(tool, args, keep_errors, kProbeTimeLimit);
    if (!run.started || run.timed_out) return answers;
    std::string text = to_utf8_lossy(run.err);
    auto sections = input_sections(text, paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
        std::string still_path = still_file(**folder, std::to_string(k));
        // A sought input must have been read by an indexed reader, whatever
        // its name says; else only a run of its own vouches for its still.
        if (sections[k].empty() || count_video_streams(sections[k]) != 1 ||
            (seek[k] && !read_as_indexed_container(sections[k], k))) {
            std::remove(still_path.c_str());
            continue;
        }
        auto still = take_still(still_path);
        if (still) answers[k] = InfoAndStill{std::string(sections[k]), std::move(still)};
    }
    return answers;
}

Result<InfoAndStill> get_info_and_still(const Tool& tool, const std::string& path,
                                        const std::string& id) {
    if (auto regular = refuse_special(path); !regular) return fail(regular.error());
    auto folder = still_folder();
    if (!folder) return fail(folder.error());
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
    return InfoAndStill{to_utf8_lossy(run.err), take_still(target)};
}
