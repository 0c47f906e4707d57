#include "media/media_probe.h"

#include <dirent.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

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

const std::string kStillFolderLead = "videotools-still-";

// A folder of its own for each still, so that no other user can plant a link
// at the predictable name and two runs for the same id never share a file.
class StillFolder {
  public:
    StillFolder() {
        std::error_code ignored;
        // The pid in the name tells a later start whose folder was left behind.
        std::string pattern = (std::filesystem::temp_directory_path(ignored) /
                               (kStillFolderLead + std::to_string(getpid()) + "-XXXXXX"))
                                  .string();
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
        else
            error_ = std::strerror(errno);
    }
    ~StillFolder() {
        if (!path_.empty()) rmdir(path_.c_str());
    }
    StillFolder(const StillFolder&) = delete;
    StillFolder& operator=(const StillFolder&) = delete;

    bool ready() const { return !path_.empty(); }
    const std::string& error() const { return error_; }
    std::string file_for(const std::string& id) const { return path_ + "/" + id + ".jpg"; }

  private:
    std::string path_;
    std::string error_;
};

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
    StillFolder folder;
    if (!folder.ready()) return fail(folder.error());
    std::string target = folder.file_for(id);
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
    StillFolder folder;
    if (!folder.ready()) return answers;
    std::vector<std::string> args = {"-hide_banner", "-y"};
    for (const auto& path : paths) args.insert(args.end(), {"-i", path_argument(path)});
    for (size_t k = 0; k < paths.size(); ++k) {
        // Each output takes its own input's video, the way a lone run's
        // default choice does for a file with a single video stream.
        args.insert(args.end(), {"-map", std::to_string(k) + ":v?", "-ss", "00:00:01", "-vframes",
                                 "1", folder.file_for(std::to_string(k))});
    }
    SpawnOptions keep_errors;
    keep_errors.capture_stdout = false;
    CapturedRun run = run_short(tool, args, keep_errors, kProbeTimeLimit);
    if (!run.started || run.timed_out) return answers;
    std::string text = to_utf8_lossy(run.err);
    auto sections = input_sections(text, paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
        std::string still_path = folder.file_for(std::to_string(k));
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
    StillFolder folder;
    if (!folder.ready()) return fail(folder.error());
    std::string target = folder.file_for(id);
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

void remove_leftover_still_folders(bool including_own) {
    std::error_code error;
    std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (error) return;
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(temp.c_str()), closedir);
    if (!listing) return;
    std::vector<std::filesystem::path> leftovers;
    while (dirent* entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        int pid = leftover_pid(name, kStillFolderLead);
        if (pid == 0 || (!process_ended(pid) && !(including_own && pid == getpid()))) continue;
        struct stat info;
        std::filesystem::path path = temp / name;
        if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid())
            leftovers.push_back(path);
    }
    for (const auto& path : leftovers) std::filesystem::remove_all(path, error);
}
