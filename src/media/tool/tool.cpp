/*
 * Locates the ffmpeg program, runs it under time limits and vets the inputs it is given. run_short
 * first takes a Permit, which blocks while the tool's RunLimit is full, whereas run_job_step
 * starts at once. The RunLimit is shared through a plain pointer in Tool, so it must outlive each
 * Tool and Permit that refers to it.
 */
#include "media/tool/tool.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "platform/processors.h"
#include "platform/program_dir.h"

RunLimit::RunLimit() : most_(2 * usable_processors()) {}

RunLimit::Permit::Permit(RunLimit* limit) : limit_(limit) {
    // A null limit means unbounded: nothing is counted here, and the destructor skips its part
    // likewise.
    if (limit_ == nullptr) return;
    std::unique_lock lock(limit_->mutex_);
    limit_->freed_.wait(lock, [&] { return limit_->running_ < limit_->most_; });
    ++limit_->running_;
}

RunLimit::Permit::~Permit() {
    if (limit_ == nullptr) return;
    {
        // The inner block releases the mutex before the notify, so the woken thread does not run
        // straight into a lock still held.
        std::lock_guard lock(limit_->mutex_);
        --limit_->running_;
    }
    limit_->freed_.notify_one();
}

std::string get_ffmpeg_dir() {
    return get_current_path() + "/ffmpeg";
}

std::string get_ffmpeg() {
    return get_ffmpeg_dir() + "/ffmpeg";
}

Tool installed_tool(RunLimit* short_runs) {
    std::error_code ignored;
    std::filesystem::path directory = std::filesystem::absolute(get_ffmpeg_dir(), ignored);
    directory = directory.lexically_normal();
    std::string folder = directory.string();
    if (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    return {folder + "/ffmpeg", folder, short_runs};
}

CapturedRun run_short(const Tool& tool, const std::vector<std::string>& args,
                      const SpawnOptions& options, std::chrono::milliseconds time_limit) {
    // Lives until the function returns, so the slot stays taken for the whole run.
    RunLimit::Permit permit(tool.short_runs);
    return run_captured(tool.program, args, options, time_limit);
}

CapturedRun run_job_step(const Tool& tool, const std::vector<std::string>& args,
                         const SpawnOptions& options) {
    return run_captured(tool.program, args, options, kIntermediateTimeLimit);
}

std::string path_argument(const std::string& path) {
    if (path.starts_with('/') || path.starts_with("./")) return path;
    return "./" + path;
}

std::optional<std::string> input_protocol(const std::string& input) {
    static constexpr std::string_view scheme_chars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
    size_t length = input.find_first_not_of(scheme_chars);
    // "/a.mp4" stops at position 0 and "movie.mp4" never stops; neither has a scheme. "file:a.mp4"
    // stops at 4 and gives "file".
    if (length == 0 || length == std::string::npos) return std::nullopt;
    if (input[length] != ':' && input[length] != ',') return std::nullopt;
    return input.substr(0, length);
}

Status check_input_is_file(const std::string& input) {
    std::string path = input;
    if (auto protocol = input_protocol(input)) {
        // "file," is refused too; only the form with a colon leaves a plain path behind it.
        if (*protocol != "file" || input[protocol->size()] != ':')
            return fail("Only files can be read: " + input);
        path = input.substr(protocol->size() + 1);
    }
    if (is_special_file(path)) return fail("Not a regular file: " + input);
    return done();
}
