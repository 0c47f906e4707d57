#include "media/videos.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>

#include "app/text.h"
#include "media/ffmpeg.h"
#include "media/job_output.h"
#include "media/media_probe.h"
#include "media/path_parts.h"
#include "platform/process.h"

namespace {

std::string debug_form(const std::vector<MergedVideoData>& inputs) {
    std::string out = "[";
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) out += ", ";
        out += "MergedVideoData { id: " + quoted_form(inputs[i].id) +
               ", filepath: " + quoted_form(inputs[i].filepath) + " }";
    }
    return out + "]";
}

std::string today_yyyymmdd() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// A path written in full, seen from the working directory.
std::string absolute_path(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::error_code ignored;
    std::string full = (std::filesystem::current_path(ignored) / path).lexically_normal().string();
    if (full.size() > 1 && full.ends_with('/')) full.pop_back();
    return full;
}

// Rewrites one input into MPEG-TS by stream copy, under a free name beside it
// that is claimed before the tool starts, so no file is ever replaced.
Result<std::string> convert_to_ts(const Tool& tool, const std::string& input, CancelScope* scope) {
    std::string failure = "Failed to convert " + quoted_form(input) + " to ts";
    auto target = reserve_free_path(join_path(parent_of(input), file_stem_of(input) + "_tmp.ts"));
    if (!target) return fail(failure + ": " + target.error());
    SpawnOptions options;
    options.scope = scope;
    // "-y" only replaces the empty file just reserved for this run.
    CapturedRun run =
        run_short(tool, {"-hide_banner", "-y", "-i", path_argument(input), "-c", "copy", *target},
                  options, kIntermediateTimeLimit);
    if (run.cancelled || !run.started || run.timed_out || run.exit_status != 0) {
        std::remove(target->c_str());
        if (run.cancelled) return fail(kCancelledMessage);
        if (run.timed_out) return fail(failure + " in time");
        return fail(failure);
    }
    return *target;
}

// A list file with an unguessable name, created new so nothing else is followed
// or replaced. Returns its path and an open descriptor.
Result<std::pair<std::string, int>> create_list_file() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::uniform_int_distribution<int> letter('a', 'z');
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ignored);
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name;
        for (int i = 0; i < 16; ++i) name += static_cast<char>(letter(random));
        std::string path = (folder / (name + "_merge.txt")).string();
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::make_pair(path, fd);
        if (errno != EEXIST) return fail(std::strerror(errno));
    }
    return fail(std::strerror(EEXIST));
}

void write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

std::string concat_list_line(const std::string& path) {
    std::string line = "file '";
    for (char c : path) {
        if (c == '\'')
            line += "'\\''";
        else
            line += c;
    }
    return line + "'\n";
}

std::string merged_output_path(const std::string& first_input, const std::string& dir) {
    std::string name =
        to_utf8_lossy(file_stem_of(first_input)) + "_合并_" + today_yyyymmdd() + ".mp4";
    // The tool runs in its own folder, so the working directory's is spelled out.
    return join_path(absolute_path(dir), name);
}

Result<MergedVideo> MergedVideo::from_json(const std::string& text) {
    try {
        auto json = nlohmann::json::parse(text);
        MergedVideo request;
        request.dir = json.at("dir").get<std::string>();
        for (const auto& item : json.at("file")) {
            request.file.push_back(
                {item.at("id").get<std::string>(), item.at("filepath").get<std::string>()});
        }
        return request;
    } catch (const nlohmann::json::exception& error) {
        return fail(error.what());
    }
}

std::variant<MergedVideo, MergeCheckError> MergedVideo::check(const Tool& tool,
                                                              CancelScope* scope) const {
    using Kind = MergeCheckError::Kind;
    // The list file lives in the temporary folder, where relative names would
    // point elsewhere.
    MergedVideo request{{}, dir};
    for (const auto& input : file)
        request.file.push_back({input.id, absolute_path(input.filepath)});
    std::vector<std::string> formats;
    for (auto& input : request.file) {
        // The list file holds one input per line: a line break in a name would
        // turn the rest of it into an entry of its own.
        if (input.filepath.find_first_of("\r\n") != std::string::npos)
            return MergeCheckError{Kind::unreadable_input,
                                   "Line break in a name: " + input.filepath,
                                   "合并失败，文件名中不能有换行：" + input.filepath};
        auto info = get_video_info(tool, input.filepath, scope);
        if (!info && info.error() == kCancelledMessage)
            return MergeCheckError{Kind::cancelled, kCancelledMessage, kCancelledMessage};
        if (!info)
            return MergeCheckError{Kind::unreadable_input, info.error(),
                                   "合并失败，无法读取视频信息：" + input.filepath};
        if (!info->duration)
            return MergeCheckError{Kind::unreadable_input, "No duration: " + input.filepath,
                                   "合并失败，无法读取视频时长：" + input.filepath};
        std::cout << "Checking Video: " << quoted_form(input.filepath) << " " << info->width << "x"
                  << info->height << " duration:" << *info->duration << std::endl;
        input.duration = *info->duration;
        if (std::find(formats.begin(), formats.end(), info->format) == formats.end())
            formats.push_back(info->format);
    }
    if (formats.size() < 2) return request;

    MergedVideo converted{{}, dir};
    for (const auto& input : request.file) {
        if (extension_of(input.filepath) == "ts") {
            converted.file.push_back(input);
            continue;
        }
        auto target = convert_to_ts(tool, input.filepath, scope);
        if (!target && target.error() == kCancelledMessage)
            return MergeCheckError{Kind::cancelled, kCancelledMessage, kCancelledMessage};
        if (!target)
            return MergeCheckError{Kind::conversion_failed, target.error(),
                                   "合并失败，无法转换：" + input.filepath};
        converted.file.push_back({input.id, *target, input.duration});
    }
    return converted;
}

Status MergedVideo::merge_video(const Tool& tool, ProgressCallback callback,
                                CancelScope* scope) const {
    std::cout << "Merging video：" << debug_form(file) << std::endl;
    if (file.empty()) return fail("合并失败，没有要合并的视频");
    auto list = create_list_file();
    if (!list) return fail("合并失败，无法创建列表文件：" + list.error());
    auto [list_path, fd] = *list;
    for (const auto& input : file) {
        std::string line = concat_list_line(input.filepath);
        std::cout << "Merging video:" << line << std::endl;
        // A failed write shows up as the tool's complaint about the list.
        write_all(fd, line);
    }
    close(fd);

    std::string output = merged_output_path(file.front().filepath, dir);
    std::vector<std::string> args = {"-f", "concat", "-safe",     "0",      "-i",  list_path,
                                     "-c", "copy",   "-progress", "pipe:1", output};
    RunOptions options;
    options.scope = scope;
    options.length_from_arguments = false;
    // The concat input reports no useful length of its own: the sum of the
    // inputs' is what the result must show.
    int64_t total = 0;
    for (const auto& input : file) total += input.duration;
    if (total > 0) options.expected_seconds = options.known_total = total;
    auto run = run_ffmpeg(tool, "MergeVideo", args, std::move(callback), options);
    if (was_cancelled(run)) return run;
    if (!run) return fail("合并失败：" + file_name_of(output) + "（" + run.error() + "）");
    return done();
}
