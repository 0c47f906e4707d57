// How a time range of a file is cut: which stretches of the picture are
// re-encoded, which are copied as they are, and which sound packets go with
// them. Pure: it works on the packet list alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/key_frames.h"

enum class CutMode {
    fast,   // copy from the key frame at or before the start
    exact,  // start and end on the asked frames, re-encoding only the edges
};

// "fast" or "exact"; nullopt for anything else.
std::optional<CutMode> cut_mode_named(const std::string& name);

// One stretch of the picture, in presentation order.
struct CutPiece {
    bool encode = false;  // re-encoded; otherwise copied packet for packet
    int64_t start = 0;    // first picture's time, in video ticks
    int64_t end = 0;      // where the next stretch begins, in video ticks
    size_t frames = 0;    // pictures it holds
    // A copy's pictures decoded right after its first and shown before it
    // (an open group's leading pictures), left out of the copy: the
    // stretch before re-encodes their times.
    size_t leading = 0;
};

// The sound packets kept: the run of packets whose starts lie nearest to the
// picture's start, as many as come closest to the picture's length.
struct SoundSpan {
    size_t first = 0;  // index among the sound packets
    size_t count = 0;
    int64_t start = 0;  // in sound ticks
    int64_t end = 0;
};

struct CutPlan {
    CutMode mode = CutMode::exact;
    int64_t start = 0;  // the first picture's time (video ticks): the real start
    int64_t end = 0;    // where the last picture ends
    std::vector<CutPiece> pieces;
    std::optional<SoundSpan> sound;
    bool whole_encode = false;  // the edges could not be kept apart: all re-encoded
};

// Plans the cut of [start, end) seconds. Times snap to the nearest picture.
// The fast mode copies from the last clean key frame at or before the start
// to the packet that completes the last picture before the end. The exact
// mode re-encodes from the start to the first clean key frame at or after it
// and from the last clean key frame at or before the end to the end, and
// copies what lies between; when the edges may not be re-encoded apart from
// the rest (edge_encoding false) or no key frame lies between them, the
// whole range is re-encoded. A source whose pictures are all key pictures
// is copied whole whatever `edge_encoding` says. Copies begin at a key
// picture (copy_starts) and end before one (copy_ends).
Result<CutPlan> plan_cut(const PacketList& packets, double start, double end, CutMode mode,
                         bool edge_encoding);

// Seconds of a plan's start, end and length.
double plan_start_seconds(const PacketList& packets, const CutPlan& plan);
double plan_length_seconds(const PacketList& packets, const CutPlan& plan);

// The first picture's time in seconds: 0 for most files, a little later where
// the container delays the picture behind the sound's priming.
double video_start_seconds(const PacketStream& video);

// The picture stream's end (last picture's time plus its duration), in seconds.
double video_end_seconds(const PacketStream& video);

// A picture's usual duration in seconds (the most common packet duration).
double frame_seconds(const PacketStream& video);
