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

// The stamp as one text that names the file's state (its size and time of
// change, not its path), for a job to carry from the facts it was planned
// with to its start.
std::string stamp_text(const FileStamp& stamp);

// True when a regular file is at path and its stamp text is another. A file
// that is gone, or is no regular file, is left to whoever reads it to tell.
bool changed_since(const std::string& path, const std::string& text);
