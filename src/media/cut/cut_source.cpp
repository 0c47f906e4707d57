#include "media/cut/cut_source.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "media/cut/cut_plan.h"
#include "media/probe/describe.h"
#include "media/probe/frame_stills.h"

namespace {

// The last few files read whole for cutting: the form asks about the same
// file again and again while the user moves the range.
class CutSourceCache {
  public:
    std::optional<CutSource> find(const FileStamp& stamp) {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : entries_)
            if (key == stamp) return value;
        return std::nullopt;
    }
    void keep(const FileStamp& stamp, const CutSource& source) {
        std::lock_guard lock(mutex_);
        entries_.emplace_front(stamp, source);
        if (entries_.size() > 4) entries_.pop_back();
    }

  private:
    std::mutex mutex_;
    std::deque<std::pair<FileStamp, CutSource>> entries_;
};

CutSourceCache& whole_sources() {
    static CutSourceCache cache;
    return cache;
}

// Whether a copy of this codec may begin at an open group's key picture
// leaving out its leading pictures: H.264's may be references that later
// pictures still name.
bool leading_can_go(const std::string& codec) {
    return codec != "h264";
}

// The source a listing makes, with the facts its run printed; a file whose
// description cannot be read is described alone for the reason.
Result<CutSource> source_of(const Tool& tool, const std::string& path, PacketWindow window) {
    auto facts = parse_media_facts(window.description);
    if (!facts) {
        auto described = describe_media(tool, {path});
        if (described.empty()) return fail("无法读取视频信息");
        if (!described[0]) return fail(described[0], described[0].error());
        facts = *described[0];
    }
    // A file of sound alone is cut in its sound.
    if (!facts->video && !facts->audio) return fail("文件中没有画面");
    if (!facts->video)
        window.packets.video = PacketStream{};
    else
        window.packets.video.leading_can_go = leading_can_go(facts->video->codec);
    return CutSource{std::move(*facts), std::move(window.packets)};
}

// A listing of the file; when the tool cannot list it, its description
// tells the user why.
Result<PacketWindow> listing_of(const Tool& tool, const std::string& path, double from, double to,
                                CancelScope* scope) {
    auto window = list_packet_window(tool, path, from, to, scope);
    if (window || window.cancelled()) return window;
    auto described = describe_media(tool, {path});
    if (!described.empty() && !described[0]) return fail(described[0], described[0].error());
    return window;
}

// Whether a listing of sound alone holds a second beyond both ends of the
// range (or the file's ends).
bool window_holds_sound(const PacketWindow& window, double start, double end) {
    const PacketStream& audio = window.packets.audio;
    if (!audio.present() || audio.packets.empty()) return false;
    int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
    for (const auto& p : audio.packets)
        first = std::min(first, p.pts), last = std::max(last, p.pts);
    return (window.from_start || audio.seconds(first) <= start - 1) &&
           (window.to_end || audio.seconds(last) >= end + 1);
}

// Seconds listed beyond each end of a range at first, and how much more each
// try lists: most files have a key frame every few seconds, some every ten.
constexpr double kFirstMargin = 12;
constexpr double kWidening = 4;
constexpr int kWindowTries = 2;

}  // namespace

Result<CutSource> read_cut_source(const Tool& tool, const std::string& path, CancelScope* scope) {
    auto stamp = stamp_of(path);
    if (stamp)
        if (auto cached = whole_sources().find(*stamp)) return *cached;
    auto window = listing_of(tool, path, 0, std::numeric_limits<double>::infinity(), scope);
    if (!window) return window.failure();
    auto source = source_of(tool, path, std::move(*window));
    if (!source) return source;
    const PacketStream& lead = source->facts.video ? source->packets.video : source->packets.audio;
    if (lead.packets.empty())
        return fail(source->facts.video ? "文件中没有画面" : "文件中没有声音");
    if (stamp) whole_sources().keep(*stamp, *source);
    return source;
}

Result<CutSource> read_cut_range(const Tool& tool, const std::string& path, double start,
                                 double end, CancelScope* scope) {
    if (auto stamp = stamp_of(path))
        if (auto cached = whole_sources().find(*stamp)) return *cached;
    double margin = kFirstMargin;
    for (int tries = 0; tries < kWindowTries && std::isfinite(end); ++tries, margin *= kWidening) {
        auto window = listing_of(tool, path, start - margin, end + margin, scope);
        if (!window) return window.failure();
        if (auto facts = parse_media_facts(window->description); facts && facts->video)
            window->packets.video.leading_can_go = leading_can_go(facts->video->codec);
        if (window_holds(*window, start, end)) return source_of(tool, path, std::move(*window));
        if (window->from_start && window->to_end) break;
    }
    return read_cut_source(tool, path, scope);
}

bool window_holds(const PacketWindow& window, double start, double end) {
    const PacketStream& video = window.packets.video;
    if (!video.present()) return window_holds_sound(window, start, end);
    if (video.packets.empty()) return false;
    const double frame = frame_seconds(video);
    // The earliest time a plan may begin at: the start, or the key frame a
    // fast cut copies from.
    std::optional<double> key_before;
    bool before = window.from_start, after = window.to_end;
    for (const CopyStart& c : copy_starts(video)) {
        const double time = video.seconds(video.packets[c.index].pts);
        if (time <= start) key_before = time;
        if (time <= start - frame) before = true;
    }
    for (const CopyEnd& c : copy_ends(video))
        if (video.seconds(c.shown) >= end + frame) after = true;
    if (!before || !after) return false;
    const double earliest = std::min(start - frame, key_before.value_or(start));
    const PacketStream& audio = window.packets.audio;
    if (!audio.present()) return true;
    if (audio.packets.empty()) return window.from_start && window.to_end;
    int64_t first = std::numeric_limits<int64_t>::max(), last = std::numeric_limits<int64_t>::min();
    for (const auto& p : audio.packets)
        first = std::min(first, p.pts), last = std::max(last, p.pts);
    return (window.from_start || audio.seconds(first) <= earliest - 1) &&
           (window.to_end || audio.seconds(last) >= end + 1);
}
