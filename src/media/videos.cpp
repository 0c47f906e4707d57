/*
 * Joins several videos into one mp4 by stream copy, through ffmpeg's concat list. from_json reads
 * the request, merge_work_folder makes the folder that the later steps write into, and check
 * probes the inputs and returns a new request with absolute paths, durations and, where formats
 * differ, MPEG-TS copies. merge_video has to run on that returned request, not on the original,
 * and while the work folder still exists.
 */
#include "media/videos.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/descriptor.h"
#include "app/text.h"
#include "media/ffmpeg.h"
#include "media/job_output.h"
#include "media/media_probe.h"
#include "media/path_parts.h"
#include "platform/process.h"
#include "platform/work_files.h"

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
    // Eight digits and the closing null fit with room to spare. The day is that of the local time
    // zone.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// A path written in full, seen from the working directory.
std::string absolute_path(const std::string& path) {
    if (path.starts_with('/')) return path;
    std::error_code ignored;
    // Normalising works on the text alone: "a/../b" becomes "b" without asking the file system, so
    // the path need not exist and links are not resolved.
    std::string full = (std::filesystem::current_path(ignored) / path).lexically_normal().string();
    if (full.size() > 1 && full.ends_with('/')) full.pop_back();
    return full;
}

// Rewrites one input into MPEG-TS by stream copy, into a folder of its own
// inside the merge's work folder so that the file keeps the input's stem.
Result<std::string> convert_to_ts(const Tool& tool, const std::string& input, size_t index,
                                  const std::string& work_folder, CancelScope* scope) {
    std::string failure = "Failed to convert " + quoted_form(input) + " to ts";
    // The numbered folder keeps equal names apart: "a/x.mp4" and "b/x.mp4" become "0/x.ts" and
    // "1/x.ts".
    std::string folder = join_path(work_folder, std::to_string(index));
    // mkdir fails on a folder that exists already, so each check that converts needs a fresh work
    // folder.
    if (mkdir(folder.c_str(), 0700) != 0) return fail(failure + ": " + std::strerror(errno));
    std::string target = join_path(folder, file_stem_of(input) + ".ts");
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run =
        run_short(tool, {"-hide_banner", "-i", path_argument(input), "-c", "copy", target}, options,
                  kIntermediateTimeLimit);
    if (run.cancelled || !run.started || run.timed_out || run.exit_status != 0) {
        // A run that broke off may leave a partial file, which must not be taken for a finished
        // copy.
        std::remove(target.c_str());
        // Passed on without the failure prefix, because check recognises a cancellation by
        // comparing this exact text.
        if (run.cancelled) return fail(kCancelledMessage);
        if (run.timed_out) return fail(failure + " in time");
        return fail(failure);
    }
    return target;
}

// Writes the list file into the work folder. The names are absolute, so the
// list's own place does not matter to the tool.
Result<std::string> write_list_file(const std::vector<MergedVideoData>& inputs,
                                    const std::string& work_folder) {
    std::string path = join_path(work_folder, "merge.txt");
    // O_EXCL refuses an existing list, so a work folder serves one merge only.
    Descriptor list(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!list.valid()) return fail(std::strerror(errno));
    for (const auto& input : inputs) {
        std::string line = concat_list_line(input.filepath);
        std::cout << "Merging video:" << line << std::endl;
        if (!list.write_all(line)) return fail(std::strerror(errno));
    }
    return path;
}

}  // namespace

// Inside single quotes the list format has no escape, so a quote closes the string, adds an
// escaped quote and opens it again: it's.mp4 becomes 'it'\''s.mp4'. Line breaks are not handled
// here; check refuses them beforehand.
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

// The name is built from the first input's stem and the current day, so calls on either side of
// midnight give different names. A converted input gives the same name as its source, since
// convert_to_ts keeps the stem.
std::string merged_output_path(const std::string& first_input, const std::string& dir) {
    std::string name =
        to_utf8_lossy(file_stem_of(first_input)) + "_合并_" + today_yyyymmdd() + ".mp4";
    // The tool runs in its own folder, so the working directory's is spelled out.
    return join_path(absolute_path(dir), name);
}

Result<MergedVideo> MergedVideo::from_json(const std::string& text) {
    try {
        // Malformed text, a missing key and a value of the wrong type all throw from the same
        // exception family, so the one handler below turns each into a failed result. Durations
        // are not read from the request; check fills them in.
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

// Leaves this request unchanged and returns either one ready to merge or the first problem met.
// Each error carries a technical message and one worded for the user.
std::variant<MergedVideo, MergeCheckError> MergedVideo::check(const Tool& tool,
                                                              const std::string& work_folder,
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
        // Tested before the general failure, or a cancelled probe would be reported as an
        // unreadable file.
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
        // Kept for merge_video, which adds the durations up.
        input.duration = *info->duration;
        // Collects distinct formats only: two inputs of one format leave one entry and are merged
        // as they are, while two different formats lead to the conversion below.
        if (std::find(formats.begin(), formats.end(), info->format) == formats.end())
            formats.push_back(info->format);
    }
    if (formats.size() < 2) return request;

    MergedVideo converted{{}, dir};
    for (size_t index = 0; index < request.file.size(); ++index) {
        const auto& input = request.file[index];
        // An input already named .ts is used in place, without a copy.
        if (extension_of(input.filepath) == "ts") {
            converted.file.push_back(input);
            continue;
        }
        auto target = convert_to_ts(tool, input.filepath, index, work_folder, scope);
        if (!target && target.error() == kCancelledMessage)
            return MergeCheckError{Kind::cancelled, kCancelledMessage, kCancelledMessage};
        if (!target)
            return MergeCheckError{Kind::conversion_failed, target.error(),
                                   "合并失败，无法转换：" + input.filepath};
        // The source's duration is carried over, so the copy is not probed again. Entries are
        // added in input order, which is the order they play in.
        converted.file.push_back({input.id, *target, input.duration});
    }
    return converted;
}

Status MergedVideo::merge_video(const Tool& tool, const std::string& work_folder,
                                ProgressCallback callback, CancelScope* scope) const {
    std::cout << "Merging video：" << debug_form(file) << std::endl;
    // Must come before the output name is built, which reads the first entry.
    if (file.empty()) return fail("合并失败，没有要合并的视频");
    auto list_path = write_list_file(file, work_folder);
    if (!list_path) return fail("合并失败，无法创建列表文件：" + list_path.error());

    std::string output = merged_output_path(file.front().filepath, dir);
    // "-safe 0" is needed because the concat reader otherwise refuses absolute paths, and the list
    // holds nothing else after check. "-progress pipe:1" sends the progress reports to standard
    // output.
    std::vector<std::string> args = {"-f", "concat", "-safe",     "0",      "-i",  *list_path,
                                     "-c", "copy",   "-progress", "pipe:1", output};
    RunOptions options;
    options.scope = scope;
    options.length_from_arguments = false;
    // The concat input reports no useful length of its own: the sum of the
    // inputs' is what the result must show.
    int64_t total = 0;
    for (const auto& input : file) total += input.duration;
    // Inputs of 10 and 20 seconds set both lengths to 30. A total of 0 leaves them unset rather
    // than claiming an empty result.
    if (total > 0) options.expected_seconds = options.known_total = total;
    auto run = run_ffmpeg(tool, "MergeVideo", args, std::move(callback), options);
    // Returned as it is, so the caller can still tell a cancellation from a failed merge; only
    // real failures get the prefix.
    if (was_cancelled(run)) return run;
    if (!run) return fail("合并失败：" + file_name_of(output) + "（" + run.error() + "）");
    return done();
}

// The request must hold at least one file, since front() is undefined on an empty vector. Only the
// parent of the output path is used, so the folder lands beside the result and a change of day
// before the merge does no harm.
Result<std::unique_ptr<WorkFolder>> merge_work_folder(const MergedVideo& request) {
    std::string output =
        merged_output_path(absolute_path(request.file.front().filepath), request.dir);
    return WorkFolder::create(parent_of(output), ".merge");
}
