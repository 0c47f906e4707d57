/*
 * Turns a time range in seconds into stretches of packets to copy or re-encode. The asked times
 * become ticks and snap to pictures sorted by presentation time; the places where a copy may begin
 * or end then decide the pieces. Packets are listed in decode order while ranges count in
 * presentation order, so a picture's decode index links the two. Sound is chosen last, against the
 * start and length the picture really got. The functions that give a plan's times in seconds need
 * the packet list the plan was made from, since its ticks mean nothing without that stream's time
 * base.
 */
#include "media/cut/cut_plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace {

struct Picture {
    int64_t pts;
    int64_t duration;
    // Place in the packet list, kept because sorting by time loses it.
    size_t decode_index;
};

std::vector<Picture> pictures_in_time_order(const PacketStream& video) {
    std::vector<Picture> pictures;
    for (size_t k = 0; k < video.packets.size(); ++k)
        pictures.push_back({video.packets[k].pts, video.packets[k].duration, k});
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const Picture& a, const Picture& b) { return a.pts < b.pts; });
    return pictures;
}

// Rounds instead of truncating: with a time base of 1/100, 0.29 s computes to just under 29 and
// must become 29 ticks, not 28.
int64_t ticks_of(const PacketStream& stream, double seconds) {
    return static_cast<int64_t>(std::llround(seconds * static_cast<double>(stream.tb_den) /
                                             static_cast<double>(stream.tb_num)));
}

// Index of the first picture at or after the time, counting a picture that
// starts within half its duration before it: the picture nearest the time.
size_t picture_at(const std::vector<Picture>& pictures, int64_t time) {
    // Both sides are doubled to keep the half in whole ticks. With pictures of 40 ticks at 0, 40
    // and 80, time 60 gives the one at 40 (80 >= 80) and time 61 the one at 80; time 101 is past
    // them all and gives the size. Needs the pictures sorted.
    for (size_t k = 0; k < pictures.size(); ++k)
        if (2 * pictures[k].pts >= 2 * time - std::max<int64_t>(pictures[k].duration, 1)) return k;
    return pictures.size();
}

int64_t stream_end(const std::vector<Picture>& pictures) {
    int64_t end = 0;
    for (const auto& p : pictures) end = std::max(end, p.pts + p.duration);
    return end;
}

// The range is half open, so a picture on the border of two stretches counts only in the later
// one.
size_t pictures_between(const std::vector<Picture>& pictures, int64_t from, int64_t to) {
    size_t count = 0;
    for (const auto& p : pictures)
        if (p.pts >= from && p.pts < to) ++count;
    return count;
}

std::optional<SoundSpan> sound_for(const PacketList& list, double start_seconds,
                                   double length_seconds) {
    const PacketStream& audio = list.audio;
    if (!audio.present()) return std::nullopt;
    std::vector<size_t> shown;
    for (size_t k = 0; k < audio.packets.size(); ++k)
        if (!audio.packets[k].discard && audio.packets[k].pts >= 0) shown.push_back(k);
    std::optional<size_t> first;
    for (size_t k = 0; k < shown.size(); ++k) {
        const Packet& p = audio.packets[shown[k]];
        // Takes the first packet whose middle is not before the start. With 1024-tick packets at
        // 1/48000 and a start of 0.03 s (tick 1440), the packet at 1024 has its middle at 1536 and
        // is taken: it starts 416 ticks early, the next one 608 late.
        if (audio.seconds(2 * p.pts + p.duration) >= 2 * start_seconds) {
            first = k;
            break;
        }
    }
    if (!first) return std::nullopt;
    // As many packets as come nearest to the picture's length.
    double length = 0;
    size_t count = 0;
    for (size_t k = *first; k < shown.size(); ++k) {
        double next = audio.seconds(audio.packets[shown[k]].duration);
        // Stops once another packet would not bring the length closer: packets of 0.02 s for 0.055
        // s give 0.02, 0.04 and 0.06, and a fourth at 0.08 would be further off, so 3 are kept.
        if (std::fabs(length + next - length_seconds) >= std::fabs(length - length_seconds)) break;
        length += next;
        ++count;
    }
    // Happens when the wanted length is at most half of the first packet.
    if (count == 0) return std::nullopt;
    const Packet& head = audio.packets[shown[*first]];
    const Packet& tail = audio.packets[shown[*first + count - 1]];
    return SoundSpan{shown[*first], count, head.pts, tail.pts + tail.duration};
}

}  // namespace

std::optional<CutMode> cut_mode_named(const std::string& name) {
    if (name == "fast") return CutMode::fast;
    if (name == "exact") return CutMode::exact;
    return std::nullopt;
}

double video_start_seconds(const PacketStream& video) {
    auto pictures = pictures_in_time_order(video);
    return pictures.empty() ? 0 : video.seconds(pictures.front().pts);
}

double video_end_seconds(const PacketStream& video) {
    return video.seconds(stream_end(pictures_in_time_order(video)));
}

double frame_seconds(const PacketStream& video) {
    std::map<int64_t, size_t> counts;
    for (const auto& p : video.packets)
        if (p.duration > 0) ++counts[p.duration];
    int64_t common = 0;
    size_t most = 0;
    // The map runs from short to long durations and only a higher count replaces the choice, so
    // the shorter one wins a tie.
    for (const auto& [duration, count] : counts)
        if (count > most) common = duration, most = count;
    return video.seconds(common);
}

double seek_lead_seconds(const PacketStream& video, double seconds) {
    std::optional<double> at_or_before, before_that;
    for (size_t k : clean_cut_points(video)) {
        const double time = video.seconds(video.packets[k].pts);
        // A millisecond's rounding of the asked time is no picture earlier.
        if (time > seconds + 0.001) break;
        before_that = at_or_before;
        at_or_before = time;
    }
    if (!at_or_before) return 0;
    // With clean points at 0, 4 and 8, asking for 8 gives min(4, 7) = 4; with points at 7.5 and 8
    // it gives 7, a full second ahead. Without an earlier point the second alone decides.
    return std::max(0.0, std::min(before_that.value_or(*at_or_before), *at_or_before - 1));
}

double copy_from_seconds(const PacketStream& video, double seconds) {
    const auto& packets = video.packets;
    // The key packet is found by its exact tick, so the caller must pass that key frame's own
    // time, not one merely near it.
    const int64_t key = ticks_of(video, seconds);
    std::optional<int64_t> previous;
    for (size_t k = 0; k < packets.size(); ++k) {
        if (packets[k].pts == key && packets[k].key) break;
        if (packets[k].key) previous = packets[k].pts;
    }
    if (!previous) return 0;
    // A quarter of a picture after it, never as far as the next picture.
    return video.seconds(*previous) + std::min(frame_seconds(video) / 4, 0.001);
}

bool sound_only(const PacketList& packets) {
    return !packets.video.present() && packets.audio.present();
}

namespace {

// The stream a plan's times count in.
const PacketStream& leading(const PacketList& packets) {
    return sound_only(packets) ? packets.audio : packets.video;
}

Result<CutPlan> plan_sound_cut(const PacketList& list, double start, double end, CutMode mode) {
    const PacketStream& audio = list.audio;
    int64_t last = 0;
    for (const auto& p : audio.packets) last = std::max(last, p.pts + p.duration);
    // An end past the sound is cut back to it; a start past it makes the length negative, which is
    // refused below.
    const double length = std::min(end, audio.seconds(last)) - start;
    if (!(length > 0)) return fail("截取的范围不足一帧");
    CutPlan plan;
    plan.mode = mode;
    if (mode == CutMode::fast) {
        plan.sound = sound_for(list, start, length);
        if (!plan.sound) return fail("截取的范围不足一帧");
        plan.start = plan.sound->start;
        plan.end = plan.sound->end;
    } else {
        plan.start = ticks_of(audio, start);
        plan.end = ticks_of(audio, start + length);
        // A range shorter than the clock can tell rounds to equal ticks.
        if (plan.end <= plan.start) return fail("截取的范围不足一帧");
        plan.whole_encode = true;
    }
    size_t packets = 0;
    // Counts packets that overlap the range even in part: for ticks 1000 to 3000, packets of 1024
    // at 0, 1024 and 2048 make 3.
    for (const auto& p : audio.packets)
        if (p.pts + p.duration > plan.start && p.pts < plan.end) ++packets;
    plan.pieces.push_back({mode == CutMode::exact, plan.start, plan.end, packets});
    return plan;
}

}  // namespace

double plan_start_seconds(const PacketList& packets, const CutPlan& plan) {
    return leading(packets).seconds(plan.start);
}

double plan_length_seconds(const PacketList& packets, const CutPlan& plan) {
    return leading(packets).seconds(plan.end - plan.start);
}

double plan_last_picture_seconds(const PacketList& packets, const CutPlan& plan) {
    // Starting from the plan's start makes the answer 0 when no shown picture lies in the range.
    int64_t last = plan.start;
    for (const Packet& p : packets.video.packets)
        if (!p.discard && p.pts >= plan.start && p.pts < plan.end) last = std::max(last, p.pts);
    return packets.video.seconds(last - plan.start);
}

std::optional<double> plan_previous_picture_seconds(const PacketList& packets,
                                                    const CutPlan& plan) {
    std::optional<int64_t> previous;
    // Decode order is not time order, so the whole list is searched for the latest time before the
    // start.
    for (const Packet& p : packets.video.packets)
        if (!p.discard && p.pts < plan.start && (!previous || p.pts > *previous)) previous = p.pts;
    if (!previous) return std::nullopt;
    return packets.video.seconds(*previous);
}

Result<CutPlan> plan_cut(const PacketList& list, double start, double end, CutMode mode,
                         bool edge_encoding, bool upright) {
    const PacketStream& video = list.video;
    // Written as negations so that a NaN time is refused too.
    if (!(start >= 0) || !(end > start)) return fail("截取的结束时间必须晚于开始时间");
    if (sound_only(list)) return plan_sound_cut(list, start, end, mode);
    if (!video.present() || video.packets.empty()) return fail("文件中没有画面");
    auto pictures = pictures_in_time_order(video);
    const int64_t last = stream_end(pictures);
    size_t first_picture = picture_at(pictures, ticks_of(video, start));
    size_t end_picture = picture_at(pictures, ticks_of(video, end));
    // Both times can snap to one picture: with 40 ms pictures, 0.065 s and 0.095 s both land on
    // the one at 0.08 s.
    if (first_picture >= end_picture) return fail("截取的范围不足一帧");
    const int64_t from = pictures[first_picture].pts;
    const int64_t to = end_picture < pictures.size() ? pictures[end_picture].pts : last;
    const std::vector<CopyStart> starts = copy_starts(video);
    const std::vector<CopyEnd> ends = copy_ends(video);
    auto pts_of = [&](size_t decode_index) { return video.packets[decode_index].pts; };

    CutPlan plan;
    plan.mode = mode;
    if (mode == CutMode::fast) {
        std::optional<CopyStart> key;
        for (const CopyStart& c : starts)
            if (pts_of(c.index) <= from) key = c;
        // No copy can begin at or before the start, so the cut begins later than asked, at the
        // first place that allows it.
        if (!key && !starts.empty()) key = starts.front();
        if (!key) return fail("文件中没有可以开始复制的关键帧");
        const int64_t key_pts = pts_of(key->index);
        if (key_pts >= to) return fail("截取范围内没有关键帧");
        // Every packet up to the last one a picture before the end needs.
        size_t stop = key->index + 1 + key->leading;
        // A picture may need packets shown after it. With times 0, 3, 1, 2 in decode order and an
        // end at 3, the picture at 2 is the fourth packet, so stop becomes 4 and the picture at 3
        // is copied as well.
        for (const auto& p : pictures)
            if (p.pts >= key_pts && p.pts < to) stop = std::max(stop, p.decode_index + 1);
        // The plan ends where the copied packets end, which can be after the asked end: at 4 in
        // that example, with pictures one tick long.
        int64_t copied_end = 0;
        for (size_t k = key->index; k < stop; ++k)
            copied_end = std::max(copied_end, video.packets[k].pts + video.packets[k].duration);
        plan.start = key_pts;
        plan.end = copied_end;
        if (upright)
            plan.pieces.push_back(
                {true, plan.start, plan.end, pictures_between(pictures, plan.start, plan.end)});
        else
            plan.pieces.push_back(
                {false, plan.start, plan.end, stop - key->index - key->leading, key->leading});
    } else {
        plan.start = from;
        plan.end = to;
        std::optional<CopyStart> head;
        std::optional<CopyEnd> tail;
        // With places to begin and end a copy at 0, 30, 60 and 90, the range 10 to 80 re-encodes
        // 10 to 30, copies 30 to 60 and re-encodes 60 to 80. For 10 to 50 both limits fall on 30,
        // nothing is left to copy, and the whole range is re-encoded.
        for (const CopyStart& c : starts)
            if (!head && pts_of(c.index) >= from) head = c;
        for (const CopyEnd& c : ends)
            if (c.shown <= to) tail = c;
        // The stream's end is a clean place to stop a copy.
        bool to_the_end = end_picture >= pictures.size();
        int64_t copy_from = head ? pts_of(head->index) : last;
        int64_t copy_to = to_the_end ? last : (tail ? tail->shown : from);
        size_t copy_stop = to_the_end ? video.packets.size() : (tail ? tail->index : 0);
        // The least stop at which the copy still holds its key picture, once the leading pictures
        // are left out.
        const size_t copied_first = head ? head->index + 1 + head->leading : 0;
        const bool needs_edges = from < copy_from || copy_to < to;
        if (upright || !head || copy_from >= copy_to || copy_stop < copied_first ||
            (needs_edges && !edge_encoding)) {
            plan.whole_encode = true;
            plan.pieces.push_back({true, from, to, end_picture - first_picture});
        } else {
            // The pieces meet without gap or overlap, each starting where the one before ends, and
            // an edge of no length is not added.
            if (from < copy_from)
                plan.pieces.push_back(
                    {true, from, copy_from, pictures_between(pictures, from, copy_from)});
            plan.pieces.push_back({false, copy_from, copy_to,
                                   copy_stop - head->index - head->leading, head->leading});
            if (copy_to < to)
                plan.pieces.push_back({true, copy_to, to, pictures_between(pictures, copy_to, to)});
        }
    }
    if (upright) plan.whole_encode = true;
    plan.upright = upright;
    // Uses the snapped times, because sound matched to the asked ones could begin or end apart
    // from the picture. Finding no sound does not fail a cut that has pictures.
    plan.sound = sound_for(list, video.seconds(plan.start), video.seconds(plan.end - plan.start));
    return plan;
}
