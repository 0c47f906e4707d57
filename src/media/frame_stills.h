// Stills of single pictures for the cut form, as data URIs, remembered per
// file so that stepping back and forth does not run the tool again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/result.h"
#include "media/tool.h"

// A file's identity as far as caches care: a changed file is read again.
struct FileStamp {
    std::string path;
    int64_t size = 0;
    int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> stamp_of(const std::string& path);

// The picture shown at `seconds` (the one starting there or the last before),
// as a JPEG data URI at most 320 pixels wide.
Result<std::string> frame_still(const Tool& tool, const std::string& path, double seconds);
