#include "commands/files.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "app/byte_text.h"
#include "app/text.h"
#include "commands/settings.h"
#include "media/files/folder_scan.h"
#include "media/files/path_parts.h"
#include "media/probe/Mp4FileData.h"
#include "media/probe/describe.h"
#include "media/probe/file_stamp.h"
#include "media/probe/media_types.h"

namespace {

const FileFilter video_filter{"视频文件", video_extensions()};
const FileFilter image_filter{"图片文件", image_extensions()};

// nullopt means the text is not a JSON array of strings; an empty array is valid and gives an
// empty list.
std::optional<std::vector<std::string>> parse_path_list(const std::string& text) {
    try {
        return nlohmann::json::parse(text).get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// The warning for the files an intake could not take, each named with why
// (the first few; the count of the rest), or "" when every file was taken.
// Why is asked of the description, which tells a damaged file from a missing
// one (the intake's own failure may only be its still's).
std::string refused_files_text(const Tool& tool, const std::vector<std::string>& refused) {
    if (refused.empty()) return "";
    constexpr size_t shown = 5;
    std::vector<std::string> first(refused.begin(),
                                   refused.begin() + std::min(shown, refused.size()));
    auto described = describe_media(tool, first);
    std::string text = "有 " + std::to_string(refused.size()) + " 个文件无法读取，未添加：";
    for (size_t k = 0; k < first.size(); ++k) {
        if (k > 0) text += "；";
        std::string name = file_name_of(first[k]);
        std::string why = described[k] ? "无法作为视频添加" : described[k].error();
        text += why.find(name) != std::string::npos ? why : why + "：" + name;
    }
    if (refused.size() > shown) text += "；等 " + std::to_string(refused.size() - shown) + " 个";
    return text;
}

}  // namespace

// The records go to the page as they come, in the order of the paths: one
// "AddSelectFile" per piece that holds any, or a single empty list when no
// file gave a record. Every piece after the first says "more" in its data, so
// a page that shows one video keeps the first file of the intake. The files
// that gave no record are told at the end in one warning, each with why.
void take_files_in(const Request& request, const std::vector<std::string>& paths) {
    bool sent = false;
    size_t at = 0;  // pieces come in the order of the paths
    std::vector<std::string> refused;
    build_media_records(request.tool(), paths, [&](MediaRecords piece) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& record : piece) {
            const std::string& path = paths[at++];
            if (record) {
                list.push_back(record->to_json());
                continue;
            }
            spdlog::info("文件不符合要求: {}", record.error());
            refused.push_back(path);
        }
        if (list.empty()) return;
        request.post(ApiBodyData{"AddSelectFile", dump_compact(list), sent ? "more" : ""});
        sent = true;
    });
    if (!sent) request.post(ApiBodyData{"AddSelectFile", "[]", ""});
    if (auto text = refused_files_text(request.tool(), refused); !text.empty())
        request.post(ApiBodyData{"warning", text, ""});
}

void cmd_drop_files(Request& request) {
    auto paths = parse_path_list(request.args);
    if (!paths) {
        spdlog::info("drop_files: not a list of paths: {}", request.args);
        return;
    }
    for (auto& path : *paths) path = name_of_text(path);
    take_files_in(request, *paths);
}

void cmd_selectlocationfile(Request& request) {
    // Any other args leave the filter null, and the command ends without opening a dialog.
    const FileFilter* filter = request.args == "video" ? &video_filter
                               : request.args == "img" ? &image_filter
                                                       : nullptr;
    if (filter == nullptr) return;
    auto chosen = request.env.dialogs.choose_files(*filter);
    if (!chosen) return;
    for (auto& path : *chosen) path = to_utf8_lossy(path);
    take_files_in(request, *chosen);
}

void cmd_selectlocationfilefolder(Request& request) {
    auto folder = request.env.dialogs.choose_folder();
    if (!folder) return;
    take_files_in(request, read_media_files_in_directory(to_utf8_lossy(*folder)));
}

void cmd_selectdirectory(Request& request) {
    auto chosen = request.env.dialogs.choose_folder();
    if (!chosen) return;
    std::string folder = to_utf8_lossy(*chosen);
    // The settings take the same UTF-8 text that the reply and the event carry.
    store_settings(request, [&](AppCopnfigure& config) { config.current_path = folder; });
    request.reply.set_result(folder);
    request.post(ApiBodyData{"SelectDirectoryData", folder, ""});
}

void cmd_describe_media(Request& request) {
    auto paths = parse_path_list(request.args);
    if (!paths) {
        request.reply.code = 400;
        request.reply.message = "无法解析文件列表";
        return;
    }
    // Names come and go in the program's form (app/byte_text.h).
    for (auto& path : *paths) path = name_of_text(path);
    auto list = nlohmann::ordered_json::array();
    // Stamps taken before the files are read: the facts are of files at
    // least that new, and a job planned from them is refused once a file's
    // stamp is another.
    std::vector<std::optional<FileStamp>> stamps;
    for (const auto& path : *paths) stamps.push_back(stamp_of(path));
    auto facts = describe_media(request.tool(), *paths);
    for (size_t k = 0; k < paths->size(); ++k) {
        nlohmann::ordered_json entry;
        entry["filepath"] = text_of_name((*paths)[k]);
        if (facts[k]) {
            entry["facts"] = to_json(*facts[k]);
            if (stamps[k]) entry["facts"]["stamp"] = stamp_text(*stamps[k]);
        } else {
            entry["error"] = facts[k].error();
            if (!facts[k].detail().empty()) entry["detail"] = facts[k].detail();
            entry["kind"] = kind_name(facts[k].failure().kind);
        }
        list.push_back(std::move(entry));
    }
    request.reply.set_payload(ApiBodyData{std::move(list), "", ""});
}
