/*
 * Loads and saves the settings record as a small JSON file in the user's configuration folder.
 * Reading goes from initConfigFile through the file's text to from_json, and falls back to a
 * default record when a step fails. Saving goes through to_json and write_file_atomically, which
 * replaces the old file in one step. Nothing is cached: each load or save works out the path
 * again.
 */
#include "app/constants.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/folders.h"

using json = nlohmann::json;

// Creates the folder as a side effect, even when called for reading. An empty result means that
// there is no usable folder, and both callers test for it.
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
    // Depth 1 is the outermost object's keys; repeats inside nested values are not counted.
    // Returning true keeps every parsed value.
    json::parser_callback_t watch_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 &&
            !seen.insert(parsed.get<std::string>()).second)
            duplicate = true;
        return true;
    };
    // Without exceptions, a syntax error comes back as a discarded value, which the next line
    // turns into nullopt.
    json record = json::parse(text, watch_keys, /*allow_exceptions=*/false);
    if (record.is_discarded() || !record.is_object() || duplicate) return std::nullopt;

    auto gpu = record.find("gpu");
    auto current_path = record.find("current_path");
    auto split_sec = record.find("split_sec");
    if (gpu == record.end() || !gpu->is_boolean()) return std::nullopt;
    if (current_path == record.end() || !current_path->is_string()) return std::nullopt;
    // Negative and fractional numbers are not unsigned and are refused. The range is checked at 64
    // bits because narrowing first would turn 4294967296 into 0.
    if (split_sec == record.end() || !split_sec->is_number_unsigned() ||
        split_sec->get<uint64_t>() > UINT32_MAX)
        return std::nullopt;
    return AppCopnfigure{gpu->get<bool>(), current_path->get<std::string>(),
                         static_cast<uint32_t>(split_sec->get<uint64_t>())};
}

std::string AppCopnfigure::to_json() const {
    // The ordered type writes the keys in the order they are set here; the plain one would sort
    // them.
    nlohmann::ordered_json record;
    record["gpu"] = gpu;
    record["current_path"] = current_path;
    record["split_sec"] = split_sec;
    return record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

AppCopnfigure AppCopnfigure::init() {
    std::string path = initConfigFile();
    if (path.empty()) return {};
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    return from_json(text.str()).value_or(AppCopnfigure{});
}

// Returns an empty string on success, else the error text. Until the rename, path keeps its old
// content.
std::string write_file_atomically(const std::string& path, const std::string& text) {
    // The temporary file lies beside the target because rename cannot cross file systems. mkstemp
    // replaces the six X characters in this buffer, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return std::strerror(errno);
    // mkstemp creates 0600; a settings file is ordinary user data.
    fchmod(fd, 0644);
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The text is taken before close and unlink, which may change errno. A write of 0
            // bytes sets no errno, so a full disk is reported.
            std::string error = std::strerror(n < 0 ? errno : ENOSPC);
            close(fd);
            unlink(temp.c_str());
            return error;
        }
        written += static_cast<size_t>(n);
    }
    // The data is flushed to disk before the rename, so that the final name does not come to stand
    // for content still unwritten.
    if (fsync(fd) != 0 || close(fd) != 0) {
        std::string error = std::strerror(errno);
        unlink(temp.c_str());
        return error;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        std::string error = std::strerror(errno);
        unlink(temp.c_str());
        return error;
    }
    return "";
}

// The outcome is only printed; the caller gets no sign of failure.
void AppCopnfigure::save() const {
    std::string path = initConfigFile();
    if (path.empty()) {
        std::cout << "文件创建失败:"
                  << "settings folder unavailable" << std::endl;
        return;
    }
    std::cout << "config:" << path << std::endl;
    std::string error = write_file_atomically(path, to_json());
    if (!error.empty()) {
        std::cout << "文件创建失败:" << error << std::endl;
        return;
    }
    std::cout << "配置文件保存成功" << std::endl;
}
