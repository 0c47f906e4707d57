#include "media/media_probe.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/codec.h"
#include "app/text.h"
#include "media/ffmpeg.h"
#include "platform/process.h"

namespace {

// A folder of its own for each still, so that no other user can plant a link
// at the predictable name and two runs for the same id never share a file.
class StillFolder {
  public:
    StillFolder() {
        std::error_code ignored;
        std::string pattern =
            (std::filesystem::temp_directory_path(ignored) / "videotools-still-XXXXXX").string();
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
    return {"-hide_banner", "-y", "-i", path, "-ss", "00:00:01", "-vframes", "1", "-y", target};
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

Result<MediaInfo> get_video_info(const std::string& path) {
    auto text = get_ffprobe(path);
    if (!text) return fail(text.error());
    return parse_media_info(*text, path);
}

Result<std::string> get_video_thumb(const std::string& path, const std::string& id) {
    StillFolder folder;
    if (!folder.ready()) return fail(folder.error());
    std::string target = folder.file_for(id);
    SpawnOptions discard;
    discard.capture_stdout = discard.capture_stderr = false;
    CapturedRun run = run_captured(get_ffmpeg(), still_arguments(path, target), discard);
    if (!run.started) return fail(run.error);
    return take_still(target);
}

std::vector<std::optional<InfoAndStill>> get_infos_and_stills(
    const std::string& program, const std::vector<std::string>& paths) {
    std::vector<std::optional<InfoAndStill>> answers(paths.size());
    StillFolder folder;
    if (!folder.ready()) return answers;
    std::vector<std::string> args = {"-hide_banner", "-y"};
    for (const auto& path : paths) args.insert(args.end(), {"-i", path});
    for (size_t k = 0; k < paths.size(); ++k) {
        // Each output takes its own input's video, the way a lone run's
        // default choice does for a file with a single video stream.
        args.insert(args.end(), {"-map", std::to_string(k) + ":v?", "-ss", "00:00:01", "-vframes",
                                 "1", folder.file_for(std::to_string(k))});
    }
    SpawnOptions keep_errors;
    keep_errors.capture_stdout = false;
    CapturedRun run = run_captured(program, args, keep_errors);
    if (!run.started) return answers;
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

Result<InfoAndStill> get_info_and_still(const std::string& program, const std::string& path,
                                        const std::string& id) {
    StillFolder folder;
    if (!folder.ready()) return fail(folder.error());
    std::string target = folder.file_for(id);
    SpawnOptions keep_errors;
    keep_errors.capture_stdout = false;
    CapturedRun run = run_captured(program, still_arguments(path, target), keep_errors);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    return InfoAndStill{to_utf8_lossy(run.err), take_still(target)};
}
