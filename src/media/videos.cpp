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
#include <set>

#include "app/text.h"
#include "media/ffmpeg.h"
#include "media/free_name.h"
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

// An intermediate stream name that no earlier input of the same merge uses
// (a.mp4 and a.mkv in one folder would otherwise share a_tmp.ts).
std::string intermediate_path(const std::string& input, std::set<std::string>& used) {
    std::string base = join_path(parent_of(input), file_stem_of(input) + "_tmp");
    std::string candidate = base + ".ts";
    for (int n = 2; used.count(candidate) > 0; ++n)
        candidate = base + " (" + std::to_string(n) + ").ts";
    used.insert(candidate);
    return candidate;
}

// Rewrites one input into MPEG-TS by stream copy.
Status convert_to_ts(const std::string& input, const std::string& target) {
    CapturedRun run =
        run_captured(get_ffmpeg(), {"-hide_banner", "-y", "-i", input, "-c", "copy", target});
    if (!run.started || run.exit_status != 0)
        return fail("Failed to convert " + quoted_form(input) + " to ts");
    return done();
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
    // The tool runs in its own folder, so "the working directory" is spelled out.
    std::string folder = dir;
    if (folder.empty()) {
        std::error_code error;
        folder = std::filesystem::current_path(error).string();
    }
    // Never replace an earlier merge's result (the concatenation has no "-y").
    return first_free_path(join_path(folder, name));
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

std::variant<MergedVideo, MergeCheckError> MergedVideo::check() const {
    using Kind = MergeCheckError::Kind;
    std::vector<std::string> formats;
    for (const auto& input : file) {
        auto info = get_video_info(input.filepath);
        if (!info)
            return MergeCheckError{Kind::unreadable_input, info.error(),
                                   "合并失败，无法读取视频信息：" + input.filepath};
        if (!info->duration)
            return MergeCheckError{Kind::unreadable_input, "No duration: " + input.filepath,
                                   "合并失败，无法读取视频时长：" + input.filepath};
        std::cout << "Checking Video: " << quoted_form(input.filepath) << " " << info->width << "x"
                  << info->height << " duration:" << *info->duration << std::endl;
        if (std::find(formats.begin(), formats.end(), info->format) == formats.end())
            formats.push_back(info->format);
    }
    if (formats.size() < 2) return *this;

    MergedVideo converted{{}, dir};
    std::set<std::string> used;
    for (const auto& input : file) {
        if (extension_of(input.filepath) == "ts") {
            converted.file.push_back(input);
            continue;
        }
        std::string target = intermediate_path(input.filepath, used);
        auto conversion = convert_to_ts(input.filepath, target);
        if (!conversion)
            return MergeCheckError{Kind::conversion_failed, conversion.error(),
                                   "合并失败，无法转换：" + input.filepath};
        converted.file.push_back({input.id, target});
    }
    return converted;
}

Status MergedVideo::merge_video(ProgressCallback callback) const {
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
    auto run = run_ffmpeg("MergeVideo", args, std::move(callback));
    if (!run) return fail("合并失败：" + file_name_of(output) + "（" + run.error() + "）");
    return done();
}
