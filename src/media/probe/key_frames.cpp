#include "media/probe/key_frames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>

#include "app/text.h"
#include "media/probe/probe_parsers.h"
#include "media/run/ffmpeg.h"

namespace {

std::optional<int64_t> number_in(std::string_view text) {
    text = text.substr(std::min(text.find_first_not_of(' '), text.size()));
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// "#tb 0: 1/12800" and "#media_type 0: video": the stream number and the value.
bool header_value(std::string_view line, std::string_view key, int& stream,
                  std::string_view& value) {
    if (!line.starts_with(key)) return false;
    std::string_view rest = line.substr(key.size());
    size_t colon = rest.find(": ");
    if (colon == std::string_view::npos) return false;
    auto number = number_in(rest.substr(0, colon));
    if (!number) return false;
    stream = static_cast<int>(*number);
    value = rest.substr(colon + 2);
    return true;
}

// Fills in what containers leave out or round: a picture without a duration
// lasts until the next one starts (the last one as long as the most common
// step), and every sound packet but the last lasts exactly until the next
// one starts, so that packets counted add up to their timestamps.
void fill_durations(PacketStream& stream, bool sound) {
    auto& packets = stream.packets;
    if (packets.empty()) return;
    std::vector<size_t> order(packets.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return packets[a].pts < packets[b].pts; });
    std::map<int64_t, size_t> steps;
    for (size_t k = 0; k + 1 < order.size(); ++k) {
        int64_t step = packets[order[k + 1]].pts - packets[order[k]].pts;
        if (step > 0) ++steps[step];
    }
    int64_t common = 0;
    size_t most = 0;
    for (const auto& [step, count] : steps)
        if (count > most) common = step, most = count;
    for (size_t k = 0; k < order.size(); ++k) {
        Packet& packet = packets[order[k]];
        bool has_next = k + 1 < order.size();
        int64_t until_next = has_next ? packets[order[k + 1]].pts - packet.pts : 0;
        if (sound && has_next && until_next > 0 && !packet.discard)
            packet.duration = until_next;
        else if (packet.duration <= 0)
            packet.duration = until_next > 0 ? until_next : common;
    }
}

// The tool's mark for a time a container does not hold.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::min();

// Gives every picture a time where the container leaves some out: AVI holds
// only decode times, and the tool lists the times of B pictures (shown as
// they are decoded) but none for the pictures they borrow from. A decoder
// shows such a picture when the next one of its kind is decoded, so each
// takes the decode time of the next picture without a time, and the last
// one the slot after the stream's end. A packet without a decode time
// either follows the one before it.
void fill_missing_times(std::vector<Packet>& packets, std::vector<int64_t>& dts) {
    bool missing = false;
    for (const Packet& p : packets) missing = missing || p.pts == kNoTime;
    if (!missing) return;
    int64_t latest = kNoTime;
    for (size_t k = 0; k < packets.size(); ++k) {
        if (dts[k] == kNoTime)
            dts[k] = k == 0 ? 0 : dts[k - 1] + std::max<int64_t>(packets[k - 1].duration, 1);
        latest = std::max({latest, dts[k], packets[k].pts});
    }
    std::optional<size_t> waiting;  // the last picture still without a time
    for (size_t k = 0; k < packets.size(); ++k) {
        if (packets[k].pts != kNoTime) continue;
        if (waiting) packets[*waiting].pts = dts[k];
        waiting = k;
    }
    if (waiting) packets[*waiting].pts = latest + std::max<int64_t>(packets[*waiting].duration, 1);
}

std::string seconds_argument(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", seconds);
    return text;
}

}  // namespace

PacketList parse_packet_list(std::string_view framecrc) {
    struct Stream {
        std::string type;
        int64_t num = 0, den = 1;
        std::vector<Packet> packets;
        std::vector<int64_t> dts;
    };
    std::vector<Stream> streams(2);
    auto stream_at = [&](int index) -> Stream* {
        if (index < 0 || index > 8) return nullptr;
        if (static_cast<size_t>(index) >= streams.size()) streams.resize(index + 1);
        return &streams[index];
    };
    for (std::string_view line : split_lines(framecrc)) {
        int index = 0;
        std::string_view value;
        if (header_value(line, "#tb ", index, value)) {
            size_t slash = value.find('/');
            if (slash == std::string_view::npos) continue;
            int64_t num = number_in(value.substr(0, slash)).value_or(0);
            int64_t den = number_in(value.substr(slash + 1)).value_or(0);
            if (Stream* s = stream_at(index); s && num > 0 && den > 0) s->num = num, s->den = den;
            continue;
        }
        if (header_value(line, "#media_type ", index, value)) {
            if (Stream* s = stream_at(index)) s->type = std::string(value);
            continue;
        }
        if (line.starts_with('#')) continue;
        auto fields = split_top_level(line);
        if (fields.size() < 6) continue;
        auto index_field = number_in(fields[0]);
        auto dts = number_in(fields[1]);
        auto pts = number_in(fields[2]);
        auto duration = number_in(fields[3]);
        if (!index_field || !pts || !duration) continue;
        Stream* s = stream_at(static_cast<int>(*index_field));
        if (s == nullptr) continue;
        // Flags are written only when they are not the key flag alone.
        int64_t flags = 1;
        for (size_t k = 6; k < fields.size(); ++k) {
            std::string_view field = fields[k];
            field = field.substr(std::min(field.find_first_not_of(' '), field.size()));
            if (field.starts_with("F=0x")) {
                int64_t parsed = 0;
                std::string_view hex = field.substr(4);
                auto [end, error] =
                    std::from_chars(hex.data(), hex.data() + hex.size(), parsed, 16);
                if (error == std::errc() && end != hex.data()) flags = parsed;
            }
        }
        s->packets.push_back({*pts, *duration, (flags & 1) != 0, (flags & 4) != 0});
        s->dts.push_back(dts.value_or(kNoTime));
    }
    PacketList list;
    for (auto& s : streams) {
        PacketStream* target = s.type == "video"   ? &list.video
                               : s.type == "audio" ? &list.audio
                                                   : nullptr;
        if (target == nullptr || target->present() || s.num == 0) continue;
        fill_missing_times(s.packets, s.dts);
        target->tb_num = s.num;
        target->tb_den = s.den;
        target->packets = std::move(s.packets);
    }
    fill_durations(list.video, false);
    fill_durations(list.audio, true);
    return list;
}

Result<PacketWindow> list_packet_window(const Tool& tool, const std::string& path, double from,
                                        double to, CancelScope* scope) {
    if (Status file = check_input_is_file(path); !file) return fail(file, file.error());
    const bool from_start = !(from > 0);
    const bool bounded = std::isfinite(to);
    std::vector<std::string> args = {"-hide_banner", "-nostdin"};
    // Kept on the whole listing's timeline: times from the file's start.
    if (!from_start)
        args.insert(args.end(), {"-ss", seconds_argument(from), "-copyts", "-start_at_zero"});
    if (bounded) args.insert(args.end(), {"-t", seconds_argument(to - std::max(from, 0.0))});
    // The first moving picture (never a cover), when there is one.
    args.insert(args.end(), {"-i", path_argument(path), "-map", "0:V:0?", "-map", "0:a:0?", "-c",
                             "copy", "-f", "framecrc", "pipe:1"});
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run = run_short(tool, args, options, kIntermediateTimeLimit);
    if (!run.started) return fail("无法启动 ffmpeg", run.error);
    if (run.cancelled) return fail_cancelled();
    if (run.timed_out) return fail("读取关键帧超时");
    if (run.exit_status != 0) return fail("无法读取视频的帧", to_utf8_lossy(run.err));
    PacketWindow window;
    window.packets = parse_packet_list(run.out);
    window.description = std::string(input_description(to_utf8_lossy(run.err)));
    window.from_start = from_start;
    // A listing the time limit stopped ends about where the limit lies; one
    // that stops well before it met the file's end.
    // A file of sound alone is followed by its sound.
    const PacketStream& video =
        window.packets.video.present() ? window.packets.video : window.packets.audio;
    int64_t reached = std::numeric_limits<int64_t>::min();
    for (const auto& p : video.packets) reached = std::max(reached, p.pts + p.duration);
    window.to_end = !bounded || video.packets.empty() || video.seconds(reached) < to - 1;
    for (PacketStream* stream : {&window.packets.video, &window.packets.audio}) {
        if (!window.from_start) stream->open_head = kMostHeldPictures;
        if (!window.to_end) stream->open_tail = kMostHeldPictures;
    }
    return window;
}

Result<PacketList> list_packets(const Tool& tool, const std::string& path, CancelScope* scope) {
    auto window = list_packet_window(tool, path, 0, std::numeric_limits<double>::infinity(), scope);
    if (!window) return window.failure();
    PacketList& list = window->packets;
    if (!list.video.present() || list.video.packets.empty()) return fail("文件中没有画面");
    return std::move(list);
}

std::vector<size_t> clean_cut_points(const PacketStream& video) {
    std::vector<size_t> points;
    for (const CopyStart& c : copy_starts(video))
        if (c.leading == 0) points.push_back(c.index);
    return points;
}

namespace {

// The earliest time shown from each decode position on.
std::vector<int64_t> earliest_from(const std::vector<Packet>& packets) {
    std::vector<int64_t> earliest(packets.size() + 1, std::numeric_limits<int64_t>::max());
    for (size_t k = packets.size(); k-- > 0;)
        earliest[k] = std::min(earliest[k + 1], packets[k].pts);
    return earliest;
}

}  // namespace

std::vector<CopyStart> copy_starts(const PacketStream& video) {
    const auto& packets = video.packets;
    const size_t n = packets.size();
    const std::vector<int64_t> earliest = earliest_from(packets);
    std::vector<CopyStart> starts;
    int64_t latest = std::numeric_limits<int64_t>::min();  // shown before position k
    for (size_t k = 0; k < n; ++k) {
        const int64_t pts = packets[k].pts;
        const bool settled = k >= video.open_head && k + video.open_tail < n;
        if (settled && packets[k].key && latest < pts) {
            size_t leading = 0;
            while (k + 1 + leading < n && leading < kMostHeldPictures &&
                   packets[k + 1 + leading].pts < pts)
                ++leading;
            if (earliest[k + 1 + leading] > pts && (leading == 0 || video.leading_can_go))
                starts.push_back({k, leading});
        }
        latest = std::max(latest, pts);
    }
    return starts;
}

std::vector<CopyEnd> copy_ends(const PacketStream& video) {
    const auto& packets = video.packets;
    const size_t n = packets.size();
    const std::vector<int64_t> earliest = earliest_from(packets);
    std::vector<CopyEnd> ends;
    int64_t latest = std::numeric_limits<int64_t>::min();
    for (size_t k = 0; k < n; ++k) {
        const bool settled = k >= video.open_head && k + video.open_tail < n;
        if (settled && packets[k].key && latest < earliest[k]) ends.push_back({k, earliest[k]});
        latest = std::max(latest, packets[k].pts);
    }
    return ends;
}

bool every_picture_key(const PacketStream& video) {
    return !video.packets.empty() && std::all_of(video.packets.begin(), video.packets.end(),
                                                 [](const Packet& p) { return p.key; });
}
