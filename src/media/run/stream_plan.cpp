/*
 * Reads a job's JSON text into arguments and an optional stream plan, and compares such a plan
 * with the facts of a finished file. Reading turns JSON errors and unknown stream kinds alike into
 * one refused failure. The comparison goes from coarse to fine: counts per kind, then each stream
 * in order, then chapters. It returns the first difference as a Chinese sentence built by the
 * small text helpers, so the order of the checks decides which one the user sees.
 */
#include "media/run/stream_plan.h"

#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

// Compares against kind_name's own output, so the spelling read here cannot drift from the
// spelling written there.
std::optional<StreamKind> kind_named(const std::string& name) {
    for (StreamKind kind : {StreamKind::video, StreamKind::audio, StreamKind::subtitle,
                            StreamKind::attachment, StreamKind::data, StreamKind::cover})
        if (kind_name(kind) == name) return kind;
    return std::nullopt;
}

// How a kind is counted in Chinese: "2 条音轨".
struct KindWords {
    const char* measure;
    const char* noun;
};

KindWords words_of(StreamKind kind) {
    switch (kind) {
        case StreamKind::video:
            return {"路", "画面"};
        case StreamKind::audio:
            return {"条", "音轨"};
        case StreamKind::subtitle:
            return {"条", "字幕"};
        case StreamKind::attachment:
            return {"个", "附件"};
        case StreamKind::cover:
            return {"张", "封面图片"};
        case StreamKind::data:
            return {"条", "数据流"};
    }
    // Reached only by a value that matches none of the cases above.
    return {"条", "数据流"};
}

std::string counted(size_t count, StreamKind kind) {
    KindWords words = words_of(kind);
    return std::to_string(count) + " " + words.measure + words.noun;
}

// The K-th stream of a kind, from 1: "第 2 条音轨".
std::string nth(size_t k, StreamKind kind) {
    KindWords words = words_of(kind);
    return "第 " + std::to_string(k) + " " + words.measure + words.noun;
}

// Degrees in [0, 360).
double normal_degrees(double degrees) {
    // Rounding comes before fmod so that 359.6 becomes 360 and then 0. fmod keeps the sign, hence
    // the added turn: -90 becomes 270.
    double turned = std::fmod(std::round(degrees), 360.0);
    return turned < 0 ? turned + 360 : turned;
}

std::string degrees_text(double degrees) {
    return std::to_string(static_cast<int64_t>(std::lround(degrees))) + " 度";
}

std::string size_text(int64_t width, int64_t height) {
    return std::to_string(width) + "×" + std::to_string(height);
}

Result<StreamPlan> plan_from_json(const nlohmann::json& expect) {
    StreamPlan plan;
    // at() throws when a key is missing, and read_job_text catches that; the optional keys below
    // fall back to defaults instead.
    for (const auto& entry : expect.at("streams")) {
        auto kind = kind_named(entry.at("kind").get<std::string>());
        // An unknown kind fails the whole plan. Skipping the entry would make the finished file
        // seem to hold one stream too many.
        if (!kind) return fail("unknown stream kind " + entry.at("kind").dump());
        PlannedStream stream;
        stream.kind = *kind;
        stream.codec = entry.value("codec", "");
        stream.language = entry.value("language", "");
        // Unlike an empty codec or a size of 0, the default rotation is still checked: a video
        // entry without one demands an upright result.
        stream.rotation = entry.value("rotation", 0.0);
        stream.width = entry.value("width", int64_t{0});
        stream.height = entry.value("height", int64_t{0});
        plan.streams.push_back(std::move(stream));
    }
    // Leaving the key out demands a result with no chapters; it does not switch the chapter check
    // off.
    plan.chapters = expect.value("chapters", size_t{0});
    return plan;
}

}  // namespace

Result<JobText> read_job_text(const std::string& text) {
    auto refused = [](const std::string& why) {
        return fail_as(FailureKind::refused, "处理参数无法读取", "Invalid argument list: " + why);
    };
    try {
        auto json = nlohmann::json::parse(text);
        JobText job;
        // The plain list form carries neither a plan nor planned files, so both stay empty.
        if (json.is_array()) {
            job.args = json.get<std::vector<std::string>>();
            return job;
        }
        job.args = json.at("args").get<std::vector<std::string>>();
        if (json.contains("expect")) {
            auto plan = plan_from_json(json.at("expect"));
            if (!plan) return refused(plan.error());
            job.plan = std::move(*plan);
        }
        for (const auto& file : json.value("planned", nlohmann::json::array()))
            job.planned.push_back(
                {file.at("path").get<std::string>(), file.at("stamp").get<std::string>()});
        return job;
    } catch (const nlohmann::json::exception& error) {
        return refused(error.what());
    }
}

std::optional<std::string> plan_mismatch(const StreamPlan& plan, const MediaFacts& result) {
    // Leaving data streams out keeps the positions in held in step with the plan's. The pointers
    // reach into result, which outlives them.
    std::vector<const StreamFacts*> held;
    for (const StreamFacts& stream : result.streams)
        if (stream.kind != StreamKind::data) held.push_back(&stream);
    // Counts first: a stream that went missing is told as such.
    for (StreamKind kind : {StreamKind::video, StreamKind::audio, StreamKind::subtitle,
                            StreamKind::cover, StreamKind::attachment}) {
        // With two audio streams planned and one found, the text reads "结果只有 1 条音轨，应有 2 条".
        size_t wanted = 0, found = 0;
        for (const auto& planned : plan.streams) wanted += planned.kind == kind ? 1 : 0;
        for (const auto* stream : held) found += stream->kind == kind ? 1 : 0;
        if (found < wanted)
            return "结果只有 " + counted(found, kind) + "，应有 " + std::to_string(wanted) + " " +
                   words_of(kind).measure;
        if (found > wanted)
            return "结果有 " + counted(found, kind) + "，应只有 " + std::to_string(wanted) + " " +
                   words_of(kind).measure;
    }
    // Then stream by stream, in order.
    std::vector<size_t> seen(6, 0);
    for (size_t k = 0; k < plan.streams.size(); ++k) {
        const PlannedStream& planned = plan.streams[k];
        // Indexing by k relies on the counts above having matched and on the plan listing no data
        // streams, just as held has none.
        const StreamFacts& stream = *held[k];
        if (stream.kind != planned.kind)
            return "结果的第 " + std::to_string(k + 1) + " 条流是" + words_of(stream.kind).noun +
                   "，应为" + words_of(planned.kind).noun;
        // Counts within the kind, so the message can say "第 2 条音轨" even when that is the third
        // stream of the file. The kind's numeric value is the index into seen.
        size_t nth_of_kind = ++seen[static_cast<size_t>(planned.kind)];
        std::string which = nth(nth_of_kind, planned.kind);
        // An empty codec or language in the plan accepts whatever the result has.
        if (!planned.codec.empty() && stream.codec != planned.codec)
            return "结果的" + which + "是 " + stream.codec + "，应为 " + planned.codec;
        if (!planned.language.empty() && stream.language != planned.language)
            return "结果的" + which + "语言为 " +
                   (stream.language.empty() ? std::string("（无）") : stream.language) + "，应为 " +
                   planned.language;
        // Rotation and size are compared for video only; covers end here too.
        if (planned.kind != StreamKind::video) continue;
        // Both sides are normalised first, so -90 and 270 count as the same turn.
        if (normal_degrees(stream.rotation) != normal_degrees(planned.rotation))
            return "结果的" + which + "旋转为 " + degrees_text(stream.rotation) + "，应为 " +
                   degrees_text(planned.rotation);
        // The size is compared only when the plan gives both sides.
        if (planned.width > 0 && planned.height > 0) {
            // The plan's size is the one shown, the facts' the one stored. A quarter turn swaps
            // the sides: 1920×1080 stored at 90 or 270 is shown as 1080×1920.
            bool quarter = static_cast<int64_t>(normal_degrees(stream.rotation)) % 180 == 90;
            int64_t shown_width = quarter ? stream.height : stream.width;
            int64_t shown_height = quarter ? stream.width : stream.height;
            // An encoder that needs even sizes may add one line.
            if (std::llabs(shown_width - planned.width) > 1 ||
                std::llabs(shown_height - planned.height) > 1)
                return "结果的" + which + "显示为 " + size_text(shown_width, shown_height) +
                       "，应为 " + size_text(planned.width, planned.height) +
                       "（方向与原视频不同）";
        }
    }
    if (result.chapters.size() != plan.chapters)
        return "结果有 " + std::to_string(result.chapters.size()) + " 个章节，应有 " +
               std::to_string(plan.chapters) + " 个";
    return std::nullopt;
}
