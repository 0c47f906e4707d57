/*
 * Turns the tool's raw error text into a Chinese reason, a detail line and a failure kind.
 * explain_tool_failure first passes each line through user_facing_line, drops the noise, and then
 * searches what is left for the markers of one cause after another; reason_for words the cause
 * found, using the job's file names. Because cleaning comes first, the later steps compare lines
 * with the user's paths and not with work paths. explain_path_failure builds a line of the same
 * shape and takes the same route, while explain_check_failure has its own phrase table. The only
 * lasting state is constant tables and patterns built on first use.
 */
#include "media/run/failure_text.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <regex>
#include <string_view>

#include "media/files/path_parts.h"

namespace {

// Finer than FailureKind: full_disk and too_large share one kind but are worded differently. A new
// value needs a row in cause_markers and a case in both kind_of and reason_for, or it ends as a
// plain failure.
enum class Cause { full_disk, too_large, no_permission, missing, codec, damaged };

struct CauseMarkers {
    Cause cause;
    // The most telling first: the first marker found decides the detail.
    std::vector<std::string_view> markers;
};

// In the order causes are told apart: a write that failed for want of room
// or permission also complains about the output's parameters, and a file
// that cannot be opened is not a damaged one.
const std::vector<CauseMarkers>& cause_markers() {
    // Markers are case-sensitive substrings, so "Invalid frame" and "invalid frame" are both
    // listed. The order of the rows is the order of the search, so moving a row changes which
    // cause wins.
    static const std::vector<CauseMarkers> table = {
        {Cause::full_disk, {"No space left on device", "Disk quota exceeded"}},
        {Cause::too_large, {"File too large"}},
        {Cause::no_permission,
         {"Permission denied", "Operation not permitted", "Read-only file system"}},
        {Cause::missing, {"No such file or directory", "Is a directory", "Not a directory"}},
        {Cause::codec,
         {"Could not find tag for codec", "codec not currently supported in container",
          "is not supported in the official", "are supported for", "Unknown encoder",
          "Unknown decoder", "not found for output stream", "not found for input stream",
          "Unsupported codec", "incorrect codec parameters"}},
        {Cause::damaged,
         {"moov atom not found", "Invalid data found when processing input", "Header missing",
          "Invalid NAL unit", "error reading header", "Error while decoding",
          "Input buffer exhausted", "Truncating packet", "partial file", "corrupt", "Invalid frame",
          "invalid frame"}},
    };
    return table;
}

// Lines that say nothing about a failure: the stream plan, prompts, repeat
// notes, an encoder's statistics and the closing words.
bool is_noise(std::string_view line) {
    // A "Stream #" line counts as noise only with "->" in it, which marks a line of the mapping
    // plan; other lines about a stream are kept, as they may tell the cause.
    return line.empty() || is_encoder_statistics(line) || line.starts_with("Stream mapping:") ||
           (line.starts_with("Stream #") && line.find("->") != std::string_view::npos) ||
           line.starts_with("Press [q]") || line.starts_with("Last message repeated") ||
           line == "Conversion failed!" || line.ends_with("--") || line.starts_with("frame=") ||
           line.starts_with("size=") || line.starts_with("video:");
}

bool has(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// "[mp4 @ 0x55…] text" as "mp4: text": the address means nothing to a reader.
std::string without_address(const std::string& line) {
    // For "[mp4 @ 0x55] text" the address is found at 4 and the bracket at 11, so the result joins
    // characters 1 to 3, "mp4", with what follows from 13, "text".
    size_t address = line.find(" @ 0x");
    size_t close = line.find("] ");
    // An address found after the first closing bracket belongs to later text, not to the leading
    // tag, so such a line stays as it is.
    if (!line.starts_with('[') || address == std::string::npos || close == std::string::npos ||
        address > close)
        return line;
    return line.substr(1, address - 1) + ": " + line.substr(close + 2);
}

// A work name the job's own list did not cover still never shows: its path
// component becomes "临时文件".
std::string without_work_names(std::string text) {
    // The name ends at a slash, space, quote, colon, comma or closing bracket, so the text around
    // it survives: ".vt-12-ab.mp4: error" becomes "临时文件: error".
    static const std::regex work_name(R"(\.vt-[0-9]+-[A-Za-z0-9]+[^/\s'":,)\]]*)");
    return std::regex_replace(text, work_name, "临时文件");
}

std::string replaced_all(std::string text, const std::string& from, const std::string& to) {
    // An empty string is found at every position, so without this return the loop below would
    // never end.
    if (from.empty()) return text;
    // The search goes on behind the inserted text, so a replacement that itself contains the
    // searched text is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string without_file_scheme(const std::string& path) {
    return path.starts_with("file:") ? path.substr(5) : path;
}

// The input the line speaks of, the longest when several match.
std::optional<std::string> mentioned_input(const std::string& line, const JobFiles& files) {
    // Paths match as substrings, so a line about "data.mp4" also matches an input "a.mp4"; keeping
    // the longest picks the right one. The path is returned without its "file:" prefix.
    std::optional<std::string> found;
    for (const auto& input : files.inputs) {
        std::string path = without_file_scheme(input);
        if (!path.empty() && has(line, path) && (!found || path.size() > found->size()))
            found = path;
    }
    return found;
}

std::string output_folder(const JobFiles& files) {
    std::string folder = parent_of(files.output);
    return folder.empty() ? "当前文件夹" : folder;
}

bool mentions_output(const std::string& line, const JobFiles& files) {
    // An empty output would be found in every line, and so would an empty folder, hence both
    // guards.
    if (files.output.empty()) return false;
    std::string folder = parent_of(files.output);
    return has(line, files.output) || (!folder.empty() && has(line, folder));
}

// The input a complaint is about: the one it names, else the first.
std::string input_name(const std::string& line, const JobFiles& files) {
    if (auto input = mentioned_input(line, files)) return file_name_of(*input);
    if (!files.inputs.empty()) return file_name_of(without_file_scheme(files.inputs.front()));
    return "";
}

std::string with_name(const std::string& lead, const std::string& name) {
    return name.empty() ? lead : lead + "：" + name;
}

std::string format_name(const JobFiles& files) {
    std::string extension = extension_of(files.output);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // the bytes of a non-ASCII extension can be.
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return extension;
}

std::optional<std::string> first_group(const std::string& line, const std::regex& pattern) {
    std::smatch match;
    if (!std::regex_search(line, match, pattern)) return std::nullopt;
    return match[1].str();
}

std::string codec_reason(const std::string& line, const JobFiles& files) {
    static const std::regex unknown_encoder(R"(Unknown encoder '([^']+)')");
    // Two groups are needed here, the side that failed and the codec's name, so this pattern is
    // searched directly and not through first_group.
    static const std::regex missing_coder(R"((Encoder|Decoder) \(codec (\S+)\) not found)");
    // The other groups do not capture, so group 1 is the codec's name. Its lazy match leaves a
    // trailing comma outside: "for codec pcm_s16le in stream" gives "pcm_s16le", and "Codec h264,
    // is not" gives "h264".
    static const std::regex codec_named(R"((?:for codec|Codec) (\S+?),? (?:in stream|is not))");
    const std::string lead = "不支持的编码：";
    if (auto encoder = first_group(line, unknown_encoder)) return lead + "找不到编码器 " + *encoder;
    std::smatch match;
    if (std::regex_search(line, match, missing_coder))
        return lead + (match[1] == "Encoder" ? "找不到编码器 " : "无法解码 ") + match[2].str();
    std::string format = format_name(files);
    std::string target = format.empty() ? "目标格式" : format + " 格式";
    if (auto codec = first_group(line, codec_named))
        return lead + target + "不支持 " + *codec + " 编码";
    return lead + target + "不支持源文件的编码";
}

FailureKind kind_of(Cause cause) {
    switch (cause) {
        case Cause::full_disk:
        case Cause::too_large:
            return FailureKind::disk_full;
        case Cause::no_permission:
            return FailureKind::no_permission;
        case Cause::missing:
            return FailureKind::missing;
        case Cause::codec:
            return FailureKind::unsupported;
        case Cause::damaged:
            return FailureKind::damaged;
    }
    // Reached only by a value without a case above.
    return FailureKind::failed;
}

std::string reason_for(Cause cause, const std::string& line, const JobFiles& files) {
    switch (cause) {
        case Cause::full_disk:
            return "磁盘空间不足";
        case Cause::too_large:
            return "文件太大，超出了磁盘允许的大小";
        case Cause::no_permission:
            // A named input means that reading was refused; a line that names no input is told as
            // a refused write to the output's folder.
            if (auto input = mentioned_input(line, files))
                return "没有权限读取：" + file_name_of(*input);
            return "没有权限写入：" + output_folder(files) +
                   (has(line, "Read-only file system") ? "（磁盘只读）" : "");
        case Cause::missing:
            // The input is ruled out first because mentions_output also accepts the bare folder:
            // with input and output both in /v, a complaint about /v/a.mp4 would otherwise be
            // blamed on the save location.
            if (!mentioned_input(line, files) && mentions_output(line, files))
                return "保存位置不存在：" + output_folder(files);
            return with_name("文件不存在或无法读取", input_name(line, files));
        case Cause::codec:
            return codec_reason(line, files);
        case Cause::damaged:
            return with_name("文件已损坏", input_name(line, files));
    }
    return "处理失败";
}

}  // namespace

bool is_encoder_statistics(std::string_view line) {
    // Both forms are accepted, since is_noise passes lines already rewritten to "libx264: ". The
    // prefix is cut off so that the kinds below are compared with the start of the message itself.
    if (line.starts_with("[libx264 @ ")) {
        size_t close = line.find("] ");
        if (close == std::string_view::npos) return false;
        line.remove_prefix(close + 2);
    } else if (line.starts_with("libx264: ")) {
        line.remove_prefix(9);
    } else {
        return false;
    }
    static constexpr std::string_view kinds[] = {
        "using ",
        "profile ",
        "264 - core ",
        "frame I:",
        "frame P:",
        "frame B:",
        "consecutive B-frames:",
        "mb I ",
        "mb P ",
        "mb B ",
        "8x8 transform ",
        "coded y,",
        "i16 v,",
        "i8 v,",
        "i4 v,",
        "i8c dc,",
        "Weighted P-Frames:",
        "ref P L",
        "ref B L",
        "kb/s:",
    };
    return std::any_of(std::begin(kinds), std::end(kinds),
                       [&](std::string_view kind) { return line.starts_with(kind); });
}

JobFiles job_files_of(const std::vector<std::string>& args) {
    JobFiles files;
    // Stopping one short of the end keeps a final "-i" from reading past the list.
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-i") files.inputs.push_back(args[i + 1]);
    // The list must still end with the output, so call this before options are appended. The
    // work_paths stay empty for the caller to fill.
    if (!args.empty()) files.output = args.back();
    return files;
}

std::string user_facing_line(const std::string& line, const JobFiles& files) {
    std::string text = without_address(line);
    // Longer work paths first, so a folder never cuts into a file inside it.
    auto work_paths = files.work_paths;
    std::sort(work_paths.begin(), work_paths.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [work, user] : work_paths) text = replaced_all(text, work, user);
    // This comes after the known paths: run earlier, it would overwrite the work names and the
    // user's own paths could no longer be put back.
    return without_work_names(text);
}

FailureText explain_tool_failure(const std::vector<std::string>& lines, const JobFiles& files) {
    std::vector<std::string> said;
    for (const auto& line : lines) {
        std::string text = user_facing_line(line, files);
        if (!is_noise(text)) said.push_back(std::move(text));
    }
    // Causes are the outer loop, so rank beats position: "No space left on device" wins even when
    // "Invalid data found when processing input" comes after it.
    for (const auto& [cause, markers] : cause_markers()) {
        for (std::string_view marker : markers) {
            // Searched from the newest line back, so the last line holding the marker becomes the
            // detail.
            auto line = std::find_if(said.rbegin(), said.rend(),
                                     [&](const std::string& text) { return has(text, marker); });
            // The reason is cleaned once more because reason_for also takes names from the job's
            // files, which the cleaning of the lines did not touch.
            if (line != said.rend())
                return {without_work_names(reason_for(cause, *line, files)), *line, true,
                        kind_of(cause)};
        }
    }
    // Nothing but noise was said, or nothing at all. Here and below cause_known keeps its default
    // of false.
    if (said.empty()) return {"处理失败，ffmpeg 没有说明原因", ""};
    return {"处理失败，原因见详情", said.back()};
}

FailureText explain_check_failure(const std::string& problem, const JobFiles& files) {
    struct Phrase {
        std::string_view marker;
        std::string_view text;
    };
    // The first match wins, so narrow markers stand before broad ones: "holds no stream" also
    // contains "stream" and has to be tried earlier.
    static constexpr Phrase phrases[] = {
        {"not whole", "不完整"},
        {"does not decode", "无法正常解码"},
        {"holds no stream", "没有音视频内容"},
        {"frames", "缺少画面帧"},
        {"ends at", "比应有的短"},
        {"lasts", "时长不对"},
        {"lost the picture", "丢失了画面"},
        {"lost the sound", "丢失了声音"},
        {"stream", "音视频流不对"},
        {"made no piece", "没有生成任何片段"},
        {"took too long", "检查用时过长"},
    };
    const std::string lead = "结果未通过检查，已删除：";
    // The tests below read the problem and not this text, because the rewriting can bring in
    // Chinese words or the user's names, which would defeat the ASCII test or match a phrase by
    // chance.
    std::string detail = user_facing_line(problem, files);
    // The checks of a merge already speak Chinese.
    bool plain_ascii = std::all_of(problem.begin(), problem.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto refused = FailureKind::check_failed;
    // The text is already fit for the reason, so the detail is left empty; run_ffmpeg then fills
    // it from the check's own detail.
    if (!plain_ascii) return {lead + detail, "", false, refused};
    for (const auto& phrase : phrases)
        if (has(problem, phrase.marker))
            return {lead + "结果" + std::string(phrase.text), detail, false, refused};
    return {lead + "结果与要求不符", detail, false, refused};
}

FailureText explain_path_failure(const std::string& path, const std::string& error,
                                 const JobFiles& files) {
    // The error text is matched against the same markers, so "/v: Permission denied" is told as a
    // refused write unless it names an input. An error without a marker gives the plain failure
    // with this line as its detail.
    return explain_tool_failure({path + ": " + error}, files);
}
