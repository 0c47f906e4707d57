#include "commands/open_file.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/byte_text.h"
#include "app/diagnostics.h"
#include "app/json_text.h"
#include "media/path_parts.h"
#include "platform/file_manager.h"
#include "platform/open.h"

std::string open_file_with_default_app(const std::string& path) {
    OpenResult result = open_with_default_app(path);
    if (!result.started) return result.error;
    if (result.opened()) {
        print_out("File opened successfully");
    } else {
        // The JSON form writes the path quoted with its special characters escaped.
        print_err("Failed to open file: " + dump_compact(path));
    }
    return "";
}

// Paths come in the program's form of names (app/byte_text.h).
void cmd_openfile(Request& request) {
    open_file_with_default_app(name_of_text(request.args));
}

// The pages offer an "open folder" button; the default file manager shows it.
void cmd_opendirectory(Request& request) {
    open_file_with_default_app(name_of_text(request.args));
}

void cmd_showinfolder(Request& request) {
    std::error_code ignored;
    std::string path =
        std::filesystem::absolute(name_of_text(request.args), ignored).lexically_normal().string();
    if (request.args.empty() || !std::filesystem::exists(path, ignored)) {
        request.reply.code = 400;
        request.reply.message = "文件已不存在：" + file_name_of(path);
        return;
    }
    Status shown = show_items_in_file_manager({path});
    if (shown) {
        request.reply.set_result("file_manager");
        return;
    }
    spdlog::info("no file manager showed {}: {}", path, shown.error());
    std::string folder = parent_of(path);
    if (folder.empty()) folder = "/";
    OpenResult opened = open_with_default_app(folder);
    if (opened.opened()) {
        request.reply.set_result("folder");
        return;
    }
    request.reply.code = 400;
    request.reply.message = "无法打开文件夹：" + folder;
}
