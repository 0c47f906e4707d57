#include "commands/watermark_text.h"

#include <spdlog/spdlog.h>

#include <utility>

#include "platform/private_file.h"

void cmd_watermark_text(Request& request) {
    auto file = write_private_work_file(".watermark.txt", request.args);
    if (!file) {
        spdlog::error("Cannot write the watermark text: {}", file.error());
        request.reply.code = 500;
        request.reply.message = file.error();
        return;
    }
    request.reply.set_result(file->path());
    request.env.held_files->hold(request.extadata, std::move(*file));
}
