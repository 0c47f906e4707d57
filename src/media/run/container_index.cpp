/*
 * Counts the packets and works out the end time of the tracks in a media file from the container's
 * own structures, without decoding anything. read_container_index picks a reader by file extension
 * and hands it one FileWindow, through which its bytes come. The MP4 reader loads the movie box
 * and sums its sample tables, the Matroska reader walks the clusters and counts block headers, and
 * the AVI reader takes times from the stream headers and counts index entries. Each gives the
 * tracks in file order or a failure: damaged() when the structure contradicts itself, not_read()
 * when the file has a form the readers do not handle. In Matroska the tracks must come before the
 * clusters, since a block is looked up by track number.
 */
#include "media/run/container_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>

#include "app/text.h"
#include "media/files/path_parts.h"
#include "platform/descriptor.h"

namespace {

// Reads a file at any offset through one window, so walking many small
// headers costs few system calls.
class FileWindow {
  public:
    // The size stays 0 when opening or fstat fails, so later requests for bytes are refused by the
    // range checks. Callers ask open() to tell a failed open from an empty file.
    explicit FileWindow(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        struct stat facts {};
        if (fd_.valid() && fstat(fd_.get(), &facts) == 0) size_ = facts.st_size;
    }
    bool open() const { return fd_.valid(); }
    int64_t size() const { return size_; }

    // The `count` bytes at `offset`, or nullptr when the file ends first.
    const uint8_t* at(int64_t offset, size_t count) {
        // A request larger than the window can never be met from it, so it gives nullptr even when
        // the file is long enough; such data goes through read().
        if (offset < 0 || count > kWindow || offset + static_cast<int64_t>(count) > size_)
            return nullptr;
        // The window moves only when the wanted range is not wholly inside it, and then it starts
        // at `offset`, which suits walks that go forward. The pointer handed out points into the
        // shared buffer, so it holds only until a later call moves the window: copy what is needed
        // before asking for more.
        if (offset < start_ || offset + static_cast<int64_t>(count) > start_ + filled_) {
            ssize_t got = pread(fd_.get(), buffer_.data(), kWindow, offset);
            if (got < static_cast<ssize_t>(count)) return nullptr;
            start_ = offset;
            // What pread really gave, not kWindow: near the end of the file the window is only
            // partly filled, and the bytes after that are stale.
            filled_ = got;
        }
        return buffer_.data() + (offset - start_);
    }

    // `count` bytes at `offset` read whole into `into` (for boxes larger than
    // the window).
    bool read(int64_t offset, size_t count, std::string& into) {
        // Checked before the resize, so a false length in a header cannot ask for more memory than
        // the file has bytes.
        if (offset < 0 || offset + static_cast<int64_t>(count) > size_) return false;
        into.resize(count);
        size_t done = 0;
        while (done < count) {
            // pread may give fewer bytes than asked, so the loop goes on from `done`. An
            // interrupted call is tried again; 0 means the file has become shorter since its size
            // was taken, and ends the read as a failure.
            ssize_t got = pread(fd_.get(), into.data() + done, count - done,
                                offset + static_cast<int64_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }

    static constexpr size_t kWindow = 256 * 1024;

  private:
    Descriptor fd_;
    int64_t size_ = 0;
    // Allocated once at full size; at() overwrites it in place.
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kWindow);
    int64_t start_ = 0;
    int64_t filled_ = 0;
};

// Reads up to 8 bytes, highest first, as MP4 and Matroska store numbers: 00 00 02 00 gives 512.
// With more than 8 bytes the top ones would be shifted out.
uint64_t big_endian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t k = 0; k < count; ++k) value = value << 8 | bytes[k];
    return value;
}

// The same for AVI, lowest byte first: 00 02 00 00 gives 512.
uint64_t little_endian(const uint8_t* bytes, size_t count) {
    uint64_t value = 0;
    for (size_t k = count; k > 0; --k) value = value << 8 | bytes[k - 1];
    return value;
}

// For a file that breaks its own rules: a length past its parent's end, a missing table, counts
// that disagree.
Failure damaged(const std::string& why) {
    return fail("the result is not whole: " + why);
}
// For a file that may be whole but has a form not handled here. The kIndexNotRead prefix sets this
// text apart from that of damaged(), so keep it at the front.
Failure not_read(const std::string& why) {
    return fail(std::string(kIndexNotRead) + why);
}

// ---- MP4, MOV, M4A: the sample tables of the movie box ----

// A box within a buffer: its type and payload.
struct Box {
    std::string type;
    // A view into the buffer the box was found in, so that buffer must outlive the Box. For tracks
    // it is the `moov` string of read_mp4.
    std::string_view payload;
};

// The boxes that follow each other in `data`; false when one runs past it.
bool boxes_in(std::string_view data, std::vector<Box>& boxes) {
    size_t at = 0;
    // Fewer than 8 bytes left over cannot hold a header and are passed over without an error.
    while (at + 8 <= data.size()) {
        auto bytes = reinterpret_cast<const uint8_t*>(data.data() + at);
        uint64_t size = big_endian(bytes, 4);
        size_t header = 8;
        // The 32-bit size has two special values: 1 means the real size follows the type as 64
        // bits, making the header 16 bytes long, and 0 means the box reaches to the end of `data`.
        if (size == 1) {
            if (at + 16 > data.size()) return false;
            size = big_endian(bytes + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = data.size() - at;
        }
        // The size counts the header too, so a smaller one is nonsense. Refusing it also keeps the
        // loop moving, since `at` grows by at least 8 each time.
        if (size < header || size > data.size() - at) return false;
        boxes.push_back(
            {std::string(data.substr(at + 4, 4)), data.substr(at + header, size - header)});
        at += size;
    }
    return true;
}

// The payload of the first box of that type directly inside `data`; deeper levels need a further
// call. All the siblings are parsed first, so one malformed sibling gives nullopt even when the
// wanted box stands before it.
std::optional<std::string_view> child(std::string_view data, std::string_view type) {
    std::vector<Box> boxes;
    if (!boxes_in(data, boxes)) return std::nullopt;
    for (const Box& box : boxes)
        if (box.type == type) return box.payload;
    return std::nullopt;
}

const uint8_t* bytes_of(std::string_view data) {
    return reinterpret_cast<const uint8_t*>(data.data());
}

// Handlers not listed here count as data, so an unfamiliar track is still reported and not
// refused.
StreamKind mp4_kind(std::string_view handler) {
    if (handler == "vide") return StreamKind::video;
    if (handler == "soun") return StreamKind::audio;
    if (handler == "subt" || handler == "text" || handler == "sbtl") return StreamKind::subtitle;
    return StreamKind::data;
}

// One track box: its handler, sample count (stsz) and end (stts, after an
// empty first edit).
Result<IndexedTrack> mp4_track(std::string_view trak, uint64_t movie_scale) {
    // Each step down is taken only when the one before was found, so a gap anywhere in the path
    // ends as a missing table in the check below.
    auto mdia = child(trak, "mdia");
    auto mdhd = mdia ? child(*mdia, "mdhd") : std::nullopt;
    auto hdlr = mdia ? child(*mdia, "hdlr") : std::nullopt;
    auto minf = mdia ? child(*mdia, "minf") : std::nullopt;
    auto stbl = minf ? child(*minf, "stbl") : std::nullopt;
    auto stts = stbl ? child(*stbl, "stts") : std::nullopt;
    auto stsz = stbl ? child(*stbl, "stsz") : std::nullopt;
    // The compact size table stands in for stsz. Both keep the sample count at byte 8, so the code
    // below needs no second case.
    if (!stsz && stbl) stsz = child(*stbl, "stz2");
    // These lengths cover the fixed fields read below: the handler type at bytes 8 to 11, the
    // sample count at 8 to 11 and the entry count at 4 to 7. The 24 bytes of mdhd are its short
    // form.
    if (!mdhd || !hdlr || !stts || !stsz || hdlr->size() < 12 || stsz->size() < 12 ||
        stts->size() < 8 || mdhd->size() < 24)
        return damaged("a track without its sample tables");
    IndexedTrack track;
    track.kind = mp4_kind(hdlr->substr(8, 4));
    track.packets = static_cast<int64_t>(big_endian(bytes_of(*stsz) + 8, 4));
    // Version 1 stores the creation and modification times in 8 bytes each instead of 4, which
    // moves the time scale from byte 12 to byte 20.
    const bool long_times = (*mdhd)[0] == 1;
    if (long_times && mdhd->size() < 36) return damaged("a short media header");
    const uint64_t scale = big_endian(bytes_of(*mdhd) + (long_times ? 20 : 12), 4);
    const uint64_t entries = big_endian(bytes_of(*stts) + 4, 4);
    // The entry count comes from the file, so it is held against the real table size before the
    // loop trusts it. The scale is a divisor below and must not be 0.
    if (scale == 0 || stts->size() < 8 + entries * 8) return damaged("a short time table");
    uint64_t ticks = 0;
    int64_t timed = 0;
    // An entry is a run: a number of samples and the ticks each one lasts. One entry of 100
    // samples at 512 ticks adds 100 to `timed` and 51200 to `ticks`; at a scale of 12800 that is 4
    // seconds.
    for (uint64_t k = 0; k < entries; ++k) {
        const uint8_t* entry = bytes_of(*stts) + 8 + k * 8;
        timed += static_cast<int64_t>(big_endian(entry, 4));
        ticks += big_endian(entry, 4) * big_endian(entry + 4, 4);
    }
    // Two tables count the same samples independently, so a difference shows that one of them is
    // wrong.
    if (timed != track.packets) return damaged("the time table and the sizes disagree");
    double begins = 0;
    auto edts = child(trak, "edts");
    auto elst = edts ? child(*edts, "elst") : std::nullopt;
    // The entry count must not be 0 before the first entry is read. The edit's length is in the
    // movie's time scale, not the track's, so without a movie scale the delay stays 0.
    if (elst && elst->size() >= 8 + 12 && movie_scale > 0 && big_endian(bytes_of(*elst) + 4, 4)) {
        // An empty first edit delays the track: "media time" -1.
        const bool long_edit = (*elst)[0] == 1;
        const uint8_t* first = bytes_of(*elst) + 8;
        // An edit of 500 units at a movie scale of 1000 delays the track by 0.5 seconds, so the 4
        // seconds of samples above end at 4.5. Edits other than an empty first one do not change
        // the result.
        if (!long_edit && big_endian(first + 4, 4) == 0xFFFFFFFFu)
            begins = static_cast<double>(big_endian(first, 4)) / static_cast<double>(movie_scale);
        // The long form has 8-byte fields, so the media time sits at byte 8 of the entry and -1 is
        // 64 set bits.
        if (long_edit && elst->size() >= 8 + 20 && big_endian(first + 8, 8) == ~0ull)
            begins = static_cast<double>(big_endian(first, 8)) / static_cast<double>(movie_scale);
    }
    track.end_seconds = begins + static_cast<double>(ticks) / static_cast<double>(scale);
    return track;
}

// Steps over the top-level boxes by their sizes, loading only the movie box, then makes a track of
// each `trak` in it. The media data is never read; its box only has to be there and fit in the
// file.
Result<ContainerIndex> read_mp4(FileWindow& file) {
    std::optional<std::string> moov;
    bool media_data = false;
    for (int64_t at = 0; at < file.size();) {
        const uint8_t* header = file.at(at, 8);
        if (header == nullptr) return damaged("a box header cut short");
        uint64_t size = big_endian(header, 4);
        int64_t header_size = 8;
        if (size == 1) {
            const uint8_t* large = file.at(at, 16);
            if (large == nullptr) return damaged("a box header cut short");
            size = big_endian(large + 8, 8);
            header_size = 16;
        } else if (size == 0) {
            size = static_cast<uint64_t>(file.size() - at);
        }
        std::string type(reinterpret_cast<const char*>(header) + 4, 4);
        if (size < static_cast<uint64_t>(header_size) ||
            size > static_cast<uint64_t>(file.size() - at))
            return damaged("the " + type + " box runs past the end of the file");
        // Fragments keep their samples in their own tables, outside those of the movie box, so
        // counting from the movie box would come out short.
        if (type == "moof") return not_read("a fragmented file");
        if (type == "mdat") media_data = true;
        if (type == "moov") {
            // The movie box is loaded whole into memory, so its size is capped at 512 MiB.
            constexpr uint64_t kLargestMovie = 512ull << 20;
            if (size > kLargestMovie) return not_read("a movie box too large to read");
            moov.emplace();
            if (!file.read(at + header_size, size - header_size, *moov))
                return damaged("the movie box cannot be read");
        }
        at += static_cast<int64_t>(size);
    }
    if (!moov) return damaged("no movie box");
    std::vector<Box> boxes;
    if (!boxes_in(*moov, boxes)) return damaged("the movie box runs past its end");
    // Found in a pass of its own, so that the tracks get the scale even when `mvhd` stands after
    // them.
    uint64_t movie_scale = 0;
    for (const Box& box : boxes) {
        // `mvex` announces fragments even where no `moof` was met.
        if (box.type == "mvex") return not_read("a fragmented file");
        if (box.type == "mvhd" && box.payload.size() >= 24)
            movie_scale = big_endian(bytes_of(box.payload) + (box.payload[0] == 1 ? 20 : 12), 4);
    }
    ContainerIndex index;
    for (const Box& box : boxes) {
        if (box.type != "trak") continue;
        auto track = mp4_track(box.payload, movie_scale);
        if (!track) return fail(track.error());
        index.tracks.push_back(*track);
    }
    int64_t packets = 0;
    for (const auto& track : index.tracks) packets += track.packets;
    // Tables that list samples need data to point at. A file without samples may lack the box.
    if (packets > 0 && !media_data) return damaged("no media data box");
    return index;
}

// ---- Matroska, WebM: tracks, then every cluster's block headers ----

namespace ebml {
// The identifiers are written with their length marker bits, as vint returns them with keep_marker
// set.
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kInfo = 0x1549A966;
constexpr uint32_t kTimestampScale = 0x2AD7B1;
constexpr uint32_t kTracks = 0x1654AE6B;
constexpr uint32_t kTrackEntry = 0xAE;
constexpr uint32_t kTrackNumber = 0xD7;
constexpr uint32_t kTrackType = 0x83;
constexpr uint32_t kDefaultDuration = 0x23E383;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kClusterTimestamp = 0xE7;
constexpr uint32_t kSimpleBlock = 0xA3;
constexpr uint32_t kBlockGroup = 0xA0;
constexpr uint32_t kBlock = 0xA1;
constexpr uint32_t kBlockDuration = 0x9B;
// No real size can equal this, since an 8-byte size holds 56 value bits at most.
constexpr uint64_t kUnknownSize = std::numeric_limits<uint64_t>::max();
}  // namespace ebml

// An element's header: its id, where its data starts and how long it is.
struct Element {
    uint32_t id = 0;
    int64_t data = 0;
    // May be kUnknownSize, which must be ruled out before it is added to a position.
    uint64_t size = 0;
};

// A variable-length number of at most 8 bytes at `at`; its length in `length`.
std::optional<uint64_t> vint(const uint8_t* bytes, size_t available, size_t& length,
                             bool keep_marker) {
    // The zero bits before the first set bit of the first byte give the length: 0x82 is one byte,
    // 0x40 two. A first byte of 0 would mean more than 8 bytes and would never end the loop below.
    if (available == 0 || bytes[0] == 0) return std::nullopt;
    length = 1;
    while (!(bytes[0] & (0x80 >> (length - 1)))) ++length;
    if (length > available) return std::nullopt;
    // Identifiers keep the marker bit and sizes drop it. As a size, 0x82 is 2 and 40 7F is 127; as
    // an identifier, 0xAE stays 0xAE.
    uint64_t value = keep_marker ? bytes[0] : bytes[0] & (0xFF >> length);
    bool all_ones = value == static_cast<uint64_t>(0xFF >> length);
    for (size_t k = 1; k < length; ++k) {
        value = value << 8 | bytes[k];
        all_ones = all_ones && bytes[k] == 0xFF;
    }
    // A size whose value bits are all ones, such as the single byte FF, is the format's way to say
    // the length is not known.
    if (!keep_marker && all_ones) return ebml::kUnknownSize;
    return value;
}

// The result holds plain numbers and no pointer into the window, so it stays good while a nested
// walk moves the window.
std::optional<Element> element_at(FileWindow& file, int64_t at) {
    // 12 bytes hold the longest header accepted: 4 of identifier and 8 of size. Near the end of
    // the file fewer are asked for, so a short last element can still be read.
    const int64_t available = std::min<int64_t>(12, file.size() - at);
    const uint8_t* bytes = available > 0 ? file.at(at, static_cast<size_t>(available)) : nullptr;
    if (bytes == nullptr) return std::nullopt;
    size_t id_length = 0, size_length = 0;
    auto id = vint(bytes, static_cast<size_t>(available), id_length, true);
    if (!id || id_length > 4) return std::nullopt;
    auto size =
        vint(bytes + id_length, static_cast<size_t>(available) - id_length, size_length, false);
    if (!size) return std::nullopt;
    return Element{static_cast<uint32_t>(*id), at + static_cast<int64_t>(id_length + size_length),
                   *size};
}

// An element that is empty, longer than 8 bytes or unreadable gives 0, which callers cannot tell
// from a stored 0. Track numbers and the timestamp scale are therefore checked for 0 where they
// are used.
uint64_t unsigned_value(FileWindow& file, const Element& element) {
    if (element.size == 0 || element.size > 8) return 0;
    const uint8_t* bytes = file.at(element.data, element.size);
    return bytes ? big_endian(bytes, element.size) : 0;
}

struct MatroskaTrack {
    IndexedTrack indexed;
    // Stays 0 when the track states none; its blocks then add no length of their own to the end
    // time.
    uint64_t default_duration = 0;  // nanoseconds
    bool seen = false;
    int64_t last_end = 0;  // in timestamp units
};

// Other type numbers are reported as data.
StreamKind matroska_kind(uint64_t type) {
    if (type == 1) return StreamKind::video;
    if (type == 2) return StreamKind::audio;
    if (type == 17) return StreamKind::subtitle;
    return StreamKind::data;
}

// Visits the elements of [begin, end); false when one runs past `end`.
template <typename Visit>
Status each_element(FileWindow& file, int64_t begin, int64_t end, const std::string& parent,
                    Visit visit) {
    for (int64_t at = begin; at < end;) {
        auto element = element_at(file, at);
        if (!element) return damaged("an element header in the " + parent + " cut short");
        // Without a size the start of the next element cannot be worked out, so the walk stops
        // here.
        if (element->size == ebml::kUnknownSize)
            return not_read("an element of unknown size in the " + parent);
        if (element->size > static_cast<uint64_t>(end - element->data))
            return damaged("an element runs past the end of the " + parent);
        // A failure from the visitor ends the walk at once and goes up unchanged through the
        // nested walks.
        if (Status visited = visit(*element); !visited) return visited;
        at = element->data + static_cast<int64_t>(element->size);
    }
    return done();
}

// The walk of one segment: its information and tracks, then its clusters.
class MatroskaWalk {
  public:
    explicit MatroskaWalk(FileWindow& file) : file_(file) {}

    // Takes one child of the segment. Information and tracks only fill the members, clusters are
    // walked block by block, and the rest is skipped by its size.
    Status top(const Element& element) {
        const int64_t end = element.data + static_cast<int64_t>(element.size);
        if (element.id == ebml::kInfo)
            return each_element(file_, element.data, end, "information", [&](const Element& e) {
                if (e.id == ebml::kTimestampScale) timestamp_scale_ = unsigned_value(file_, e);
                return done();
            });
        if (element.id == ebml::kTracks)
            return each_element(file_, element.data, end, "tracks",
                                [&](const Element& e) { return track_entry(e); });
        if (element.id != ebml::kCluster) return done();
        // A scale of 0 would turn every end time into 0 seconds.
        if (timestamp_scale_ == 0) return damaged("a timestamp scale of 0");
        // Belongs to one cluster and starts at 0. Blocks use the value read so far, so the
        // cluster's timestamp has to come before them.
        int64_t cluster_time = 0;
        return each_element(file_, element.data, end, "cluster", [&](const Element& e) {
            if (e.id == ebml::kClusterTimestamp)
                cluster_time = static_cast<int64_t>(unsigned_value(file_, e));
            if (e.id == ebml::kSimpleBlock) return block(e, cluster_time, std::nullopt);
            if (e.id == ebml::kBlockGroup) return block_group(e, cluster_time);
            return done();
        });
    }

    // To be called after the walk, when `last_end` is final. With the default scale of 1,000,000,
    // a last end of 1035 units gives 1.035 seconds.
    ContainerIndex index() {
        ContainerIndex index;
        for (uint64_t number : order_) {
            MatroskaTrack& track = tracks_[number];
            track.indexed.end_seconds =
                static_cast<double>(track.last_end) * static_cast<double>(timestamp_scale_) / 1e9;
            index.tracks.push_back(track.indexed);
        }
        return index;
    }

  private:
    Status track_entry(const Element& entry) {
        if (entry.id != ebml::kTrackEntry) return done();
        MatroskaTrack track;
        uint64_t number = 0;
        // The fields are collected first and the track stored afterwards, because its number, the
        // key of the map, may come after the other fields.
        Status read = each_element(file_, entry.data, entry.data + static_cast<int64_t>(entry.size),
                                   "track", [&](const Element& e) {
                                       if (e.id == ebml::kTrackNumber)
                                           number = unsigned_value(file_, e);
                                       if (e.id == ebml::kTrackType)
                                           track.indexed.kind =
                                               matroska_kind(unsigned_value(file_, e));
                                       if (e.id == ebml::kDefaultDuration)
                                           track.default_duration = unsigned_value(file_, e);
                                       return done();
                                   });
        if (!read) return read;
        // Blocks find their track by number alone, so a missing number (0) or a repeated one would
        // leave packets without a clear owner.
        if (number == 0 || tracks_.count(number)) return damaged("a track without its own number");
        tracks_[number] = track;
        order_.push_back(number);
        return done();
    }

    Status block_group(const Element& group, int64_t cluster_time) {
        // Both parts are gathered before counting, since the duration may follow the block it
        // belongs to.
        std::optional<Element> block;
        std::optional<uint64_t> duration;
        Status read = each_element(file_, group.data, group.data + static_cast<int64_t>(group.size),
                                   "block group", [&](const Element& e) {
                                       if (e.id == ebml::kBlock) block = e;
                                       if (e.id == ebml::kBlockDuration)
                                           duration = unsigned_value(file_, e);
                                       return done();
                                   });
        if (!read) return read;
        if (!block) return damaged("a block group without its block");
        // `this->` is needed because the local `block` hides the method of the same name.
        return this->block(*block, cluster_time, duration);
    }

    // The header of one block: its track and time, counted with its frames.
    // A block without its own duration lasts its track's default one.
    Status block(const Element& block, int64_t cluster_time, std::optional<uint64_t> duration) {
        // 16 bytes are enough for the header: up to 8 of track number, 2 of time, 1 of flags and 1
        // of frame count. The frames themselves are not read.
        const size_t available = static_cast<size_t>(std::min<uint64_t>(block.size, 16));
        const uint8_t* bytes = file_.at(block.data, available);
        size_t length = 0;
        auto number = bytes ? vint(bytes, available, length, false) : std::nullopt;
        if (!number || length + 3 > available) return damaged("a block header cut short");
        auto track = tracks_.find(*number);
        // Also met when a cluster comes before the tracks, since tracks_ is then still empty.
        if (track == tracks_.end()) return damaged("a block of an unknown track");
        // The block's time is signed and relative to its cluster: FF FB is -5. Without the cast it
        // would be read as 65531.
        const auto relative = static_cast<int16_t>(big_endian(bytes + length, 2));
        int64_t frames = 1;
        if (bytes[length + 2] & 0x06) {  // laced: the count of frames less one follows
            if (length + 4 > available) return damaged("a laced block cut short");
            // The stored byte is one less than the count, so 2 means 3 frames.
            frames = bytes[length + 3] + 1;
        }
        MatroskaTrack& counted = track->second;
        counted.indexed.packets += frames;
        // The default is in nanoseconds and block times are in units: 40,000,000 at a scale of
        // 1,000,000 is 40 units, fractions dropped. The max keeps the divisor from being 0.
        const uint64_t lasts =
            duration.value_or(counted.default_duration / std::max<uint64_t>(timestamp_scale_, 1));
        // With a cluster at 1000, a relative time of -5 and a length of 40, the block ends at
        // 1035.
        const int64_t end = cluster_time + relative + static_cast<int64_t>(lasts);
        // Blocks may be stored out of display order, so the latest end counts and not that of the
        // last block. The first block sets the value as it is, so even an end below 0 is kept.
        counted.last_end = counted.seen ? std::max(counted.last_end, end) : end;
        counted.seen = true;
        return done();
    }

    FileWindow& file_;
    uint64_t timestamp_scale_ = 1'000'000;  // nanoseconds per unit of the block times
    std::map<uint64_t, MatroskaTrack> tracks_;
    // Track numbers in the order of the file; the map alone would sort them by number.
    std::vector<uint64_t> order_;
};

// Expects the EBML header at byte 0 and the segment right after it. One segment is read, and what
// follows it is not looked at.
Result<ContainerIndex> read_matroska(FileWindow& file) {
    auto header = element_at(file, 0);
    if (!header || header->id != 0x1A45DFA3 || header->size == ebml::kUnknownSize)
        return damaged("no EBML header");
    auto segment = element_at(file, header->data + static_cast<int64_t>(header->size));
    if (!segment || segment->id != ebml::kSegment) return damaged("no segment");
    if (segment->size == ebml::kUnknownSize) return not_read("a segment of unknown size");
    const int64_t segment_end = segment->data + static_cast<int64_t>(segment->size);
    if (segment_end > file.size()) return damaged("the segment runs past the end of the file");
    MatroskaWalk walk(file);
    Status walked = each_element(file, segment->data, segment_end, "segment",
                                 [&](const Element& e) { return walk.top(e); });
    if (!walked) return fail(walked.error());
    return walk.index();
}

// ---- AVI: the stream headers and the index after the data ----

StreamKind avi_kind(std::string_view type) {
    if (type == "vids") return StreamKind::video;
    if (type == "auds") return StreamKind::audio;
    if (type == "txts") return StreamKind::subtitle;
    return StreamKind::data;
}

// Goes over the chunks of the single RIFF chunk to collect the stream headers, the place of the
// data list and the index, then counts the packets from the index. The count comes from the index
// but the end time from the stream header, so the two are independent.
Result<ContainerIndex> read_avi(FileWindow& file) {
    const uint8_t* riff = file.at(0, 12);
    if (riff == nullptr || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "AVI ", 4))
        return damaged("no RIFF header");
    // The stored size leaves out the 8 bytes of name and size before it.
    const int64_t riff_end = 8 + static_cast<int64_t>(little_endian(riff + 4, 4));
    if (riff_end > file.size()) return damaged("the RIFF chunk runs past the end of the file");
    // Room for another chunk header after the first RIFF chunk means the file goes on there, where
    // the index read below would not cover it.
    if (riff_end + 8 <= file.size()) return not_read("more than one RIFF chunk");
    ContainerIndex index;
    int64_t movi_begin = -1, movi_end = -1;
    std::string idx1;
    for (int64_t at = 12; at + 8 <= riff_end;) {
        const uint8_t* chunk = file.at(at, 12);
        if (chunk == nullptr) return damaged("a chunk header cut short");
        // Copied out of the window, because the reads of the header list below may move it.
        std::string id(reinterpret_cast<const char*>(chunk), 4);
        const int64_t size = static_cast<int64_t>(little_endian(chunk + 4, 4));
        if (at + 8 + size > riff_end) return damaged("the " + id + " chunk runs past its end");
        std::string list(reinterpret_cast<const char*>(chunk) + 8, 4);
        if (id == "LIST" && list == "hdrl") {
            // The stream lists, each with its stream header first.
            for (int64_t s = at + 12; s + 8 <= at + 8 + size;) {
                const uint8_t* part = file.at(s, 12);
                if (part == nullptr) return damaged("a header chunk cut short");
                const int64_t part_size = static_cast<int64_t>(little_endian(part + 4, 4));
                if (std::memcmp(part, "LIST", 4) == 0 && std::memcmp(part + 8, "strl", 4) == 0) {
                    // The stream header's own 8 bytes of name and size, then the 36 bytes up to
                    // the end of its length field. Hence the `8 +` in the offsets below.
                    const uint8_t* strh = file.at(s + 12, 8 + 36);
                    if (strh == nullptr || std::memcmp(strh, "strh", 4) != 0)
                        return damaged("a stream list without its header");
                    IndexedTrack track;
                    track.kind =
                        avi_kind(std::string_view(reinterpret_cast<const char*>(strh) + 8, 4));
                    const double scale = static_cast<double>(little_endian(strh + 8 + 20, 4));
                    const double rate = static_cast<double>(little_endian(strh + 8 + 24, 4));
                    const double start = static_cast<double>(little_endian(strh + 8 + 28, 4));
                    const double length = static_cast<double>(little_endian(strh + 8 + 32, 4));
                    // Rate over scale is the number of units per second: a start of 0 and a length
                    // of 300 at scale 1001 and rate 30000 end at 10.01 seconds. A rate of 0 leaves
                    // the end as constructed.
                    if (rate > 0) track.end_seconds = (start + length) * scale / rate;
                    index.tracks.push_back(track);
                }
                // Chunks start at even offsets, and the pad byte is not part of the size: a part
                // of 7 bytes is stepped over with 8 + 7 + 1 = 16.
                s += 8 + part_size + (part_size & 1);
            }
        }
        // Begins at the letters `movi`, not after them, because index offsets count from there; a
        // first chunk right behind the letters has offset 4.
        if (id == "LIST" && list == "movi") movi_begin = at + 8, movi_end = at + 8 + size;
        if (id == "idx1" && !file.read(at + 8, static_cast<size_t>(size), idx1))
            return damaged("the index cannot be read");
        at += 8 + size + (size & 1);
    }
    if (movi_begin < 0) return damaged("no data list");
    // The letters `movi` take 4 bytes, so a longer list holds data that cannot be counted without
    // an index. An empty list needs none.
    if (idx1.empty() && movi_end - movi_begin > 4) return not_read("no index of the old form");
    // Entries name their stream by two digits ("01wb") and their place from
    // the data list's start.
    for (size_t k = 0; k + 16 <= idx1.size(); k += 16) {
        const auto* entry = reinterpret_cast<const uint8_t*>(idx1.data() + k);
        // Entries whose name does not start with two digits belong to no single stream and are not
        // counted.
        if (entry[0] < '0' || entry[0] > '9' || entry[1] < '0' || entry[1] > '9') continue;
        const size_t stream = static_cast<size_t>((entry[0] - '0') * 10 + (entry[1] - '0'));
        if (stream >= index.tracks.size()) return damaged("an index entry of an unknown stream");
        const int64_t offset = static_cast<int64_t>(little_endian(entry + 8, 4));
        const int64_t size = static_cast<int64_t>(little_endian(entry + 12, 4));
        // The offset points at the chunk's header, so its 8 bytes are added to the size before the
        // end is compared.
        if (movi_begin + offset + 8 + size > movi_end)
            return damaged("an index entry past the end of the data");
        // An empty chunk only keeps a constant rate: no packet of the stream.
        if (size > 0) ++index.tracks[stream].packets;
    }
    return index;
}

enum class Form { mp4, matroska, avi, none };

// Goes by the extension alone, in either case of letters. Whether the content fits shows later,
// when the chosen reader looks for its own structures.
Form form_of(const std::string& path) {
    const std::string extension = ascii_lower(extension_of(path));
    for (const char* known : {"mp4", "mov", "m4a", "m4v", "3gp"})
        if (extension == known) return Form::mp4;
    if (extension == "mkv" || extension == "webm" || extension == "mka") return Form::matroska;
    if (extension == "avi") return Form::avi;
    return Form::none;
}

}  // namespace

// True says only that a reader exists for the extension; the file is not opened, and reading it
// may still end in not_read().
bool has_container_index(const std::string& path) {
    return form_of(path) != Form::none;
}

Result<ContainerIndex> read_container_index(const std::string& path) {
    const Form form = form_of(path);
    // Settled before the file is opened, so an unsupported extension gives this answer even when
    // the file does not exist.
    if (form == Form::none) return not_read("a container without an index");
    FileWindow file(path);
    if (!file.open())
        return fail("the result cannot be opened: " + std::string(std::strerror(errno)));
    switch (form) {
        case Form::mp4:
            return read_mp4(file);
        case Form::matroska:
            return read_matroska(file);
        case Form::avi:
            return read_avi(file);
        // Already returned above; listed so that the switch names every Form.
        case Form::none:
            break;
    }
    return not_read("a container without an index");
}
