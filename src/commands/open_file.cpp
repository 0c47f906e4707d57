#include "commands/open_file.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/byte_text.h"
#include "app/diagnostics.h"
#include "app/json_text.h"
#include "media/files/path_parts.h"
#include "platform/file_manager.h"
#include "platform/open.h"

namespace {

// Opens the path (args) and answers 400 with the reason when no opener took
// it: the opener could not be run, or ended at once with a failure (it has
// no application for the path). `what` names the kind of path ("文件",
// "文件夹") in the reason.
void open_and_answer(Request& request, const char* what) {
    const std::string path = name_of_text(request.args);
    std::string shown = text_of_name(file_name_of(path));
    if (shown.empty()) shown = text_of_name(path);
    std::error_code ignored;
    if (path.empty() || !std::filesystem::exists(path, ignored)) {
        request.reply.code = 400;
        request.reply.message = std::string(what) + "已不存在：" + shown;
        return;
    }
    OpenResult result = open_with_default_app(path);
    if (result.opened()) {
        print_out("File opened successfully");
        return;
    }
    if (result.started)
        print_err("Failed to open file: " + dump_compact(path));
    else
        spdlog::info("the desktop opener could not be started: {}", result.error);
    request.reply.code = 400;
    request.reply.message =
        "无法打开" + std::string(what) + "：" + shown + "（系统中没有能打开它的程序）";
}

}  // namespace

// Paths come in the program's form of names (app/byte_text.h).
void cmd_openfile(Request& request) {
    open_and_answer(request, "文件");
}

// The pages offer an "open folder" button; the default file manager shows it.
void cmd_opendirectory(Request& request) {
    open_and_answer(request, "文件夹");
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
