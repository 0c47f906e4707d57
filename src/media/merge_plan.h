// Whether a list of files can be joined by stream copy, and which of them
// must first be re-encoded to match the first one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "media/stream_facts.h"

enum class MergeRoute { lossless, convert, impossible };

struct MergeFilePlan {
    // What differs from the first file: "container", "videoCodec", "size",
    // "frameRate", "pixelFormat", "audioCodec", "sampleRate", "channels".
    std::vector<std::string> differences;
    bool convert = false;  // its streams must be re-encoded to match
};

struct MergePlan {
    MergeRoute route = MergeRoute::lossless;
    // The concatenation can read the files themselves: one container and one
    // time base (it does not convert timestamps between files). Otherwise
    // every file is first copied into a part of one container.
    bool direct = true;
    std::string summary;  // the line the page shows, in Chinese
    std::vector<MergeFilePlan> files;
};

// Plans the merge of files with these facts, named (for the summary) as
// given. Only the container may differ for a lossless merge; a file without a
// picture among videos (or the other way round), or without sound where the
// first has it, cannot be joined.
MergePlan plan_merge(const std::vector<MediaFacts>& files, const std::vector<std::string>& names);

const char* route_name(MergeRoute route);

// Frame rates closer than this count as equal (29.97 against 30000/1001).
inline constexpr double kFrameRateTolerance = 0.01;

// The output arguments that re-encode a file to match the reference's
// streams: its codecs, picture size (scaled to fit and padded, keeping the
// aspect), frame rate, pixel format, sample rate and channels. Nullopt when
// no encoder is known for one of the reference's codecs.
std::optional<std::vector<std::string>> matching_arguments(const MediaFacts& reference);

// The container the parts of a merge are written in before they are joined:
// "mpegts" for codecs that carry their parameters in the stream (the parts
// of different encoders then join cleanly), else "matroska".
std::string part_container(const MediaFacts& reference);
