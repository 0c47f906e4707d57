#include "media/media_probe.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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

std::vector<std::string> still_arguments(const std::string& path, const std::string& target) {
    return {"-hide_banner", "-y",  "-i", path_argument(path), "-ss", "00:00:01", "-vframes", "1",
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
    std::vector<std::string> args = {"-hide_banner", "-y"};
    for (const auto& path : paths) args.insert(args.end(), {"-i", path_argument(path)});
    for (size_t k = 0; k < paths.size(); ++k) {
        // Each output takes its own input's video, the way a lone run's
        // default choice does for a file with a single video stream.
        args.insert(args.end(), {"-map", std::to_string(k) + ":v?", "-ss", "00:00:01", "-vframes",
                                 "1", still_file(**folder, std::to_string(k))});
    }
    SpawnOptions keep_errors;
    keep_errors.capture_stdout = false;
    CapturedRun run = run_short(tool, args, keep_errors, kProbeTimeLimit);
    if (!run.started || run.timed_out) return answers;
    std::string text = to_utf8_lossy(run.err);
    auto sections = input_sections(text, paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
        std::string still_path = still_file(**folder, std::to_string(k));
        if (sections[k].empty() || count_video_streams(sections[k]) != 1) {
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
    CapturedRun run = run_short(tool, still_arguments(path, target), keep_errors, kProbeTimeLimit);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.timed_out) {
        std::remove(target.c_str());
        return fail("ffmpeg took too long to describe " + path);
    }
    return InfoAndStill{to_utf8_lossy(run.err), take_still(target)};
}
