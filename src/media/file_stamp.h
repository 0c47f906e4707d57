// A file's identity as far as caches care: a changed file is read again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct FileStamp {
    std::string path;
    int64_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file as it is now; nullopt for anything else.
std::optional<FileStamp> stamp_of(const std::string& path);
