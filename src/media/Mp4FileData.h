// The record that describes one added file to the pages.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/tool.h"

struct Mp4FileData {
    std::string id;  // upper-case MD5 of the path
    std::string filename;
    std::string filepath;
    std::string thumb;  // a data URI for videos, the path itself for pictures
    uint64_t size = 0;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t duration = 0;
    std::string format;
    bool is_media = false;

    // Builds the record of a video or picture; fails for files that are
    // missing, unreadable by the tool, without a duration or without a still.
    // Only regular files are taken: a FIFO or a device would block the tool.
    static Result<Mp4FileData> create(const Tool& tool, const std::string& path);

    nlohmann::ordered_json to_json() const;
};

// The records of many paths, in the order of the paths, built several at a
// time; each entry is the record or why there is none.
std::vector<Result<Mp4FileData>> build_media_records(const Tool& tool,
                                                     const std::vector<std::string>& paths);
