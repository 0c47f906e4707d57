#include "platform/settings_file.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <set>

#include "app/diagnostics.h"
#include "app/json_text.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/small_file.h"

using json = nlohmann::json;

std::string initConfigFile() {
    std::string base = user_config_folder();
    if (base.empty()) return "";
    std::string folder = base + "/CyingVideoTools";
    if (!make_folders(folder)) return "";
    return folder + "/config.json";
}

std::optional<AppCopnfigure> AppCopnfigure::from_json(const std::string& text) {
    // The parser keeps the last of duplicated keys; a duplicate must instead
    // make the file invalid, so top-level keys are counted while parsing.
    bool duplicate = false;
    std::set<std::string> seen;
    json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        // Keys of the outermost object arrive at depth 1; nested objects may repeat a name without
        // setting the flag.
        if (event == json::parse_event_t::key && depth == 1 &&
            !seen.insert(parsed.get<std::string>()).second)
            duplicate = true;
        // Returning false would drop the element from the result.
        return true;
    };
    // With exceptions off, a syntax error yields a discarded value, which the next check turns
    // into nullopt.
    json record = json::parse(text, watch_keys, /*allow_exceptions=*/false);
    if (record.is_discarded() || !record.is_object() || duplicate) return std::nullopt;

    auto gpu = record.find("gpu");
    auto current_path = record.find("current_path");
    auto split_sec = record.find("split_sec");
    if (gpu == record.end() || !gpu->is_boolean()) return std::nullopt;
    if (current_path == record.end() || !current_path->is_string()) return std::nullopt;
    // The range is checked on 64 bits before the cast: 4294967296 would otherwise wrap to 0.
    // Negative numbers and fractions such as 3600.0 fail the unsigned test.
    if (split_sec == record.end() || !split_sec->is_number_unsigned() ||
        split_sec->get<uint64_t>() > UINT32_MAX)
        return std::nullopt;
    return AppCopnfigure{gpu->get<bool>(), current_path->get<std::string>(),
                         static_cast<uint32_t>(split_sec->get<uint64_t>())};
}

std::string AppCopnfigure::to_json() const {
    // The ordered type writes members in the order they are added; plain json would sort them by
    // name.
    nlohmann::ordered_json record;
    record["gpu"] = gpu;
    record["current_path"] = current_path;
    record["split_sec"] = split_sec;
    return dump_compact(record);
}

AppCopnfigure AppCopnfigure::init() {
    std::string path = initConfigFile();
    if (path.empty()) return {};
    auto text = read_small_file(path, kLargestSettingsFile);
    if (!text) {
        // A missing file is the usual first start; anything else is worth a line.
        if (!text.failed_as(FailureKind::missing))
            spdlog::info("settings file {} not read: {}", path, text.error());
        return {};
    }
    return from_json(*text).value_or(AppCopnfigure{});
}

void AppCopnfigure::save() const {
    std::string path = initConfigFile();
    if (path.empty()) {
        print_out("文件创建失败:settings folder unavailable");
        return;
    }
    print_out("config:" + path);
    std::string error = write_file_atomically(path, to_json());
    if (!error.empty()) {
        print_out("文件创建失败:" + error);
        return;
    }
    print_out("配置文件保存成功");
}
