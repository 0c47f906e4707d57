// How a time range of a file is cut: which stretches of the picture are
// re-encoded, which are copied as they are, and which sound packets go with
// them. Pure: it works on the packet list alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/probe/key_frames.h"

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
    // A turned picture (a phone's) re-encoded upright for a result that
    // cannot store its turn: all of it, as the copied stretches could not be.
    bool upright = false;
};

// Plans the cut of [start, end) seconds. Times snap to the nearest picture.
// A file of sound alone is cut in its sound: the fast mode copies the run of
// packets nearest the range (see SoundSpan), the exact mode re-encodes the
// range to the sample in one piece; its plan's times are in sound ticks.
// The fast mode copies from the last clean key frame at or before the start
// to the packet that completes the last picture before the end. The exact
// mode re-encodes from the start to the first clean key frame at or after it
// and from the last clean key frame at or before the end to the end, and
// copies what lies between; when the edges may not be re-encoded apart from
// the rest (edge_encoding false) or no key frame lies between them, the
// whole range is re-encoded. A source whose pictures are all key pictures
// is copied whole whatever `edge_encoding` says. Copies begin at a key
// picture (copy_starts) and end before one (copy_ends). A picture turned
// `upright` is re-encoded whole: in the fast mode, from its key frame on.
Result<CutPlan> plan_cut(const PacketList& packets, double start, double end, CutMode mode,
                         bool edge_encoding, bool upright = false);

// Whether a plan cuts a file of sound alone.
bool sound_only(const PacketList& packets);

// Seconds of a plan's start, end and length.
double plan_start_seconds(const PacketList& packets, const CutPlan& plan);
double plan_length_seconds(const PacketList& packets, const CutPlan& plan);
// Seconds from a picture plan's start to where its last picture begins.
double plan_last_picture_seconds(const PacketList& packets, const CutPlan& plan);
// Seconds of the source's picture shown just before a picture plan's start.
std::optional<double> plan_previous_picture_seconds(const PacketList& packets, const CutPlan& plan);

// The first picture's time in seconds: 0 for most files, a little later where
// the container delays the picture behind the sound's priming.
double video_start_seconds(const PacketStream& video);

// The picture stream's end (last picture's time plus its duration), in seconds.
double video_end_seconds(const PacketStream& video);

// A picture's usual duration in seconds (the most common packet duration);
// of a sound stream, its packets'.
double frame_seconds(const PacketStream& video);

// Where a run that must begin decoding or copying at `seconds` seeks its
// input to: at or before the clean key frame before the one at or before
// `seconds` (and a second before it); 0 for the file's start. Some
// containers (transport and program streams, ASF) land a seek on a
// neighbouring key frame, so the run then selects its first picture by
// timestamp after the input instead of trusting where the seek landed.
double seek_lead_seconds(const PacketStream& video, double seconds);

// The time from which a copy beginning at the key frame that starts at
// `seconds` takes its packets: the tool begins a copy at the first key packet
// whose decoding time is at or after it, and a key packet's decoding time
// lies up to the pictures held back before its presentation time, so the
// time is just after the key packet before it (0 when none is listed: a
// listing of a stretch begins at a key packet, so none comes before the
// file's first).
double copy_from_seconds(const PacketStream& video, double seconds);
