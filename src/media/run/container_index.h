// What a finished file's own index says it holds, read from the container
// (MP4, MOV, M4A; Matroska and WebM; AVI) without demuxing its packets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/probe/stream_facts.h"

// One track as its container lists it: its kind, how many packets it holds
// and where its last one ends, in seconds from the file's clock's zero.
struct IndexedTrack {
    StreamKind kind = StreamKind::data;
    int64_t packets = 0;
    double end_seconds = 0;
};

// The tracks in the container's order (the order the tool wrote its streams
// in; a container's own extra tracks, such as a chapter track, come after).
struct ContainerIndex {
    std::vector<IndexedTrack> tracks;
};

// Whether the file's extension names a container whose index this reads.
bool has_container_index(const std::string& path);

// The index of a finished file. Fails with why when the file is not whole by
// its own structure (an element or box that runs past its end, no index), or
// when the file is of a form this does not read (fragmented MP4, Matroska
// clusters of unknown size, AVI past its first RIFF): the reason then starts
// with kIndexNotRead, and the file is to be read through another way.
Result<ContainerIndex> read_container_index(const std::string& path);

inline constexpr const char* kIndexNotRead = "index not read: ";
