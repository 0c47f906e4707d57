// The record that describes one added file to the pages.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/probe/stream_facts.h"
#include "media/tool/tool.h"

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
    // A video's streams as its description gave them, with the stamp the
    // file had before it was read (empty when it could not be taken): sent
    // with the record, so a page plans from them without asking again.
    std::optional<MediaFacts> facts;
    std::string stamp;

    // Builds the record of a video or picture; fails for files that are
    // missing, unreadable by the tool, without a duration or without a still.
    // Only regular files are taken: a FIFO or a device would block the tool.
    static Result<Mp4FileData> create(const Tool& tool, const std::string& path);

    nlohmann::ordered_json to_json() const;
};

// Records of consecutive paths, in the order of the paths; each entry is the
// record or why there is none.
using MediaRecords = std::vector<Result<Mp4FileData>>;

// The records of many paths, built several at a time. They are handed to
// ready as they come, a piece at a time, each piece the records that follow
// the last one handed on; together the pieces cover every path once. Calls
// come one at a time, from the calling or a worker thread, and all before
// this returns.
void build_media_records(const Tool& tool, const std::vector<std::string>& paths,
                         const std::function<void(MediaRecords)>& ready);

// All of them at once.
MediaRecords build_media_records(const Tool& tool, const std::vector<std::string>& paths);
