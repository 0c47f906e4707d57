/*
 * Supplies the name of the runtime's zip archive on Linux.
 */
#include "platform/runtime_archive.h"

const char* runtime_archive_name() {
    return "ffmpeg_linux.zip";
}
