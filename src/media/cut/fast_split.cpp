#include "media/cut/fast_split.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "media/cut/cut_source.h"
#include "media/cut/exact_cut.h"
#include "media/probe/facts_cache.h"

namespace {

std::string time_list(const std::vector<double>& times) {
    std::string text;
    for (double time : times) {
        char one[32];
        std::snprintf(one, sizeof one, "%.6f", time);
        if (!text.empty()) text += ",";
        text += one;
    }
    return text;
}

// Sound has no pictures: a rest shorter than half a second (a few packets
// of the encoder's padding) is no piece of its own.
constexpr double kShortestSoundRest = 1.0;

}  // namespace

Result<FastSplit> plan_fast_split(const Tool& tool, const std::string& source,
                                  const std::string& pattern, double interval, CancelScope* scope) {
    if (!(interval > 0)) return fail("分割间隔必须大于 0");
    // The packet listing's run prints the file's description too, so the
    // facts come from it: one run before the segment run. A sound alone is
    // split by its length, which the facts of one read lately (by the
    // intake) tell without any run.
    std::optional<MediaFacts> known = remembered_facts(source);
    std::optional<CutSource> listed;
    if (!known || known->video) {
        auto cut_source = read_cut_source(tool, source, scope);
        if (!cut_source) return cut_source.failure();
        listed = std::move(*cut_source);
    }
    const MediaFacts& facts = listed ? listed->facts : *known;
    std::vector<double> times;  // where the pieces after the first begin
    if (facts.video) {
        const PacketStream& video = listed->packets.video;
        const double first = video_start_seconds(video);
        const double frame = frame_seconds(video);
        const auto ranges = split_ranges(video_end_seconds(video) - first, interval, frame);
        // Each piece begins at the first clean key frame from its range's
        // start on: at a key frame whose group borrows pictures from the one
        // before, those pictures would be lost to both pieces.
        std::vector<double> clean;
        for (size_t k : clean_cut_points(video))
            clean.push_back(video.seconds(video.packets[k].pts));
        size_t next = 0;
        for (size_t k = 1; k < ranges.size(); ++k) {
            const double wanted = first + ranges[k].first - frame / 2;
            while (next < clean.size() && clean[next] < wanted) ++next;
            if (next == clean.size()) break;
            if (times.empty() || clean[next] > times.back() + frame / 2)
                times.push_back(clean[next]);
        }
        // Key frames past the first, none of them clean: a copy would lose
        // pictures at every joint. (With no later key frame at all the file
        // stays one piece, as a copy can only begin at the start.)
        const bool later_keys =
            std::any_of(video.packets.begin(), video.packets.end(), [&](const Packet& packet) {
                return packet.key && video.seconds(packet.pts) > first + frame / 2;
            });
        if (times.empty() && ranges.size() > 1 && later_keys)
            return fail("此视频没有可以无损分开的关键帧，快速分割会丢失画面，请改用精确分割");
        // The muxer breaks at the first key frame at or after each time.
        for (double& time : times) time -= frame / 4;
    } else {
        const double length = facts.duration.value_or(0);
        for (const auto& range : split_ranges(length, interval, kShortestSoundRest))
            if (range.first > 0) times.push_back(range.first);
    }
    FastSplit split;
    split.args = {"-hide_banner", "-y", "-i", path_argument(source), "-map", "0"};
    // A cover (one picture) would reach only the first piece, and data
    // streams (time codes) no piece's format is sure to take.
    for (const StreamFacts& stream : facts.streams) {
        if (stream.kind == StreamKind::cover || stream.kind == StreamKind::data)
            split.args.insert(split.args.end(), {"-map", "-0:" + std::to_string(stream.index)});
        else
            split.pieces.streams.push_back(
                {stream.kind, stream.codec, stream.language, stream.rotation});
    }
    // The segment muxer would give every piece all the chapters at their old times.
    split.args.insert(split.args.end(), {"-c", "copy", "-map_chapters", "-1", "-f", "segment"});
    if (!times.empty())
        split.args.insert(split.args.end(), {"-segment_times", time_list(times)});
    else
        split.args.insert(split.args.end(), {"-segment_time", "1000000000"});  // one piece
    split.args.insert(split.args.end(), {"-reset_timestamps", "1", "-progress", "pipe:1", pattern});
    return split;
}
