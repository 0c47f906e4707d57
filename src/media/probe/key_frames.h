// The packets of a file's first picture and first sound as the tool lists
// them by stream copy (nothing decoded): their times, lengths and which
// pictures start a group a copy can begin at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "media/tool/tool.h"

struct Packet {
    int64_t pts = 0;       // in the stream's time base, on the tool's timeline (first at 0)
    int64_t duration = 0;  // in the same units
    bool key = false;
    bool discard = false;  // a sound encoder's priming, never shown
};

// Decoders hold back at most this many pictures before showing them: whether
// a key picture is a clean place to cut is told by the packets this far on
// either side of it.
inline constexpr size_t kMostHeldPictures = 16;

struct PacketStream {
    int64_t tb_num = 0;  // time base: tb_num / tb_den seconds per tick; 0 when absent
    int64_t tb_den = 1;
    std::vector<Packet> packets;  // in decode order
    // A listing of a stretch of the file lacks the packets just before and
    // after it: so many packets at its head and its tail are never taken
    // for clean cut points (0 where the listing reaches the file's ends).
    size_t open_head = 0;
    size_t open_tail = 0;
    // Whether a copy may leave out an open group's leading pictures (see
    // copy_starts): not in H.264, whose leading pictures may be references
    // that the pictures after them still name.
    bool leading_can_go = true;

    bool present() const { return tb_num > 0; }
    double seconds(int64_t ticks) const {
        return static_cast<double>(ticks) * static_cast<double>(tb_num) /
               static_cast<double>(tb_den);
    }
};

struct PacketList {
    PacketStream video;
    PacketStream audio;
};

// Reads the tool's "framecrc" listing of one picture and one sound stream
// (as "-map 0:v:0 -map 0:a:0? -c copy -f framecrc" writes it). Durations a
// container leaves out are filled in from the next packet's time, and sound
// packets last exactly until the next one (a millisecond clock rounds them).
PacketList parse_packet_list(std::string_view framecrc);

// Lists the packets of the file's first picture and first sound.
Result<PacketList> list_packets(const Tool& tool, const std::string& path,
                                CancelScope* scope = nullptr);

// The packets of one stretch of a file and the file's description, which the
// same run prints.
struct PacketWindow {
    PacketList packets;
    std::string description;
    bool from_start = true;  // the listing begins at the file's first packet
    bool to_end = true;      // and runs to its end
};

// Lists the packets from the key frame at or before `from` seconds to those
// decoded about `to` seconds (times on the tool's timeline, where the whole
// listing puts them). `from` <= 0 lists from the start, an infinite `to` to
// the end. The listing may hold no picture at all (a stretch past the end).
Result<PacketWindow> list_packet_window(const Tool& tool, const std::string& path, double from,
                                        double to, CancelScope* scope = nullptr);

// Where a copy can begin: decode positions of key pictures before which every
// picture is shown earlier and after which every picture later (a group that
// borrows no picture from the one before). A listing's open head and tail
// hold none.
std::vector<size_t> clean_cut_points(const PacketStream& video);

// A place a copy can begin at: a key picture before which every picture is
// shown earlier and after which, but for the `leading` pictures decoded
// right after it, every picture later. Leading pictures (an open group's,
// shown before its key) may borrow from the group before: a copy leaves
// them out, and the re-encoded stretch before it shows their times.
struct CopyStart {
    size_t index = 0;    // decode position of the key picture
    size_t leading = 0;  // pictures after it left out of a copy
};
std::vector<CopyStart> copy_starts(const PacketStream& video);

// Where a copy can end: decode positions of key pictures before which every
// picture is shown earlier than every picture from it on, with the time the
// first of those is shown (a key's own time, or its leading pictures').
struct CopyEnd {
    size_t index = 0;
    int64_t shown = 0;
};
std::vector<CopyEnd> copy_ends(const PacketStream& video);

// Whether every picture is a key picture (DV, ProRes, MJPEG): a cut is
// copied whole wherever it begins and ends.
bool every_picture_key(const PacketStream& video);
