/*
 * Picks what goes along with a cut's picture and describes the result that choice should give. The
 * lists cut_streams fills from the source feed cut_stream_plan, which lays them out behind the
 * picture as the expected streams. Chapters clipped by chapters_within become text in
 * cut_metadata, while the plan takes only their number. The functions work on their arguments
 * alone, with no shared state and no file access.
 */
#include "media/cut/cut_streams.h"

#include <algorithm>
#include <cmath>

#include "app/text.h"
#include "media/files/path_parts.h"

CutStreams cut_streams(const MediaFacts& source, const std::string& source_path,
                       const std::string& result) {
    CutStreams kept;
    // Only the names' extensions decide, whatever their ASCII case: "a.MKV" into "b.mkv" keeps
    // subtitles and attachments, "a.mkv" into "b.mp4" keeps sound alone.
    const bool same_format =
        ascii_lower(extension_of(source_path)) == ascii_lower(extension_of(result));
    for (const StreamFacts& stream : source.streams) {
        if (stream.kind == StreamKind::audio) kept.sounds.push_back(stream);
        if (!same_format) continue;
        if (stream.kind == StreamKind::subtitle) kept.subtitles.push_back(stream);
        if (stream.kind == StreamKind::attachment) kept.attachments.push_back(stream);
    }
    return kept;
}

std::vector<ChapterFacts> chapters_within(const std::vector<ChapterFacts>& chapters, double start,
                                          double end, double least) {
    std::vector<ChapterFacts> within;
    for (const ChapterFacts& chapter : chapters) {
        // For a range of 10 to 20, a chapter from 5 to 12 is clipped to 10 and 12 and stored as 0
        // to 2. One wholly outside gives a negative length, so the test below drops it too.
        const double from = std::max(chapter.start, start);
        const double to = std::min(chapter.end, end);
        // A chapter that only touches the range is not in it.
        if (to - from < std::max(least, 0.0005)) continue;
        within.push_back({from - start, to - start, chapter.title});
    }
    return within;
}

namespace {

// The ffmetadata form of a value: its special characters escaped.
std::string metadata_value(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // The backslash is escaped as well, or one in a title would be read as escaping the
        // character after it.
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::string cut_metadata(const std::vector<std::pair<std::string, std::string>>& tags,
                         const std::vector<ChapterFacts>& chapters) {
    std::string text = ";FFMETADATA1\n";
    for (const auto& [key, value] : tags)
        text += metadata_value(key) + "=" + metadata_value(value) + "\n";
    auto micro = [](double seconds) {
        // Whole microseconds match the TIMEBASE written with each chapter: 2.5 seconds becomes
        // 2500000.
        return std::to_string(static_cast<long long>(std::llround(seconds * 1e6)));
    };
    for (const ChapterFacts& chapter : chapters) {
        text += "[CHAPTER]\nTIMEBASE=1/1000000\nSTART=" + micro(chapter.start) +
                "\nEND=" + micro(chapter.end) + "\n";
        if (!chapter.title.empty()) text += "title=" + metadata_value(chapter.title) + "\n";
    }
    return text;
}

// The pointer leads into the caller's facts, so it holds only while their stream list lives
// unchanged; null means no video stream.
const StreamFacts* picture_stream(const MediaFacts& facts) {
    for (const StreamFacts& stream : facts.streams)
        if (stream.kind == StreamKind::video) return &stream;
    return nullptr;
}

StreamPlan cut_stream_plan(const MediaFacts& source, const CutStreams& kept, size_t chapters,
                           const CutPicture& made) {
    StreamPlan plan;
    if (source.video) {
        PlannedStream picture;
        picture.kind = StreamKind::video;
        if (!made.other_codec) picture.codec = source.video->codec;
        // The result is shown turned as its source is (a phone's clip):
        // by the same turn stored, or by pictures turned upright.
        if (const StreamFacts* stored = picture_stream(source); stored && made.upright) {
            // The sign does not matter: -90 and 270 both leave 90 and swap the sides, so 1920x1080
            // is expected as 1080x1920, while 180 leaves 0 and keeps them.
            const bool quarter = static_cast<int64_t>(std::fabs(stored->rotation)) % 180 == 90;
            picture.width = quarter ? stored->height : stored->width;
            picture.height = quarter ? stored->width : stored->height;
        } else if (stored) {
            picture.rotation = stored->rotation;
        }
        plan.streams.push_back(picture);
    }
    // This order has to match the join in make_cut, which maps sound, then subtitles, and attaches
    // files last.
    for (const auto* group : {&kept.sounds, &kept.subtitles, &kept.attachments})
        for (const StreamFacts& stream : *group) {
            PlannedStream planned;
            planned.kind = stream.kind;
            planned.codec = stream.codec;
            planned.language = stream.language;
            plan.streams.push_back(planned);
        }
    plan.chapters = chapters;
    return plan;
}
