/*
 * Stamps a regular file with its path, size and modification time in nanoseconds, and compares
 * stamps as text.
 */
#include "media/probe/file_stamp.h"

#include <sys/stat.h>

std::optional<FileStamp> stamp_of(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{
        path, static_cast<int64_t>(info.st_size),
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

std::string stamp_text(const FileStamp& stamp) {
    // Ten bytes modified 2 s and 5 ns after the epoch give "10:2000000005".
    return std::to_string(stamp.size) + ":" + std::to_string(stamp.modified_ns);
}

bool changed_since(const std::string& path, const std::string& text) {
    auto now = stamp_of(path);
    return now && stamp_text(*now) != text;
}
