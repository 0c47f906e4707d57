/*
 * Writes args unchanged to a temporary file, so the reply carries a path or an error, not the text
 * itself.
 */
#include "commands/watermark_text.h"

#include <spdlog/spdlog.h>

#include "platform/private_file.h"

void cmd_watermark_text(Request& request) {
    auto path = write_private_temp_file("watermark-", ".txt", request.args);
    if (!path) {
        spdlog::error("Cannot write the watermark text: {}", path.error());
        request.reply.code = 500;
        request.reply.message = path.error();
        return;
    }
    request.reply.set_result(*path);
}
