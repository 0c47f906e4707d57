// The information text the tool prints about its inputs.
#include <cstdlib>
#include <string>

#include "app/text.h"
#include "media/probe/probe_parsers.h"
#include "media/probe/stream_facts.h"
#include "media/run/stream_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto info = parse_media_info(text, "/videos/clip.mp4");
    if (info && (info->width < 0 || info->height < 0)) std::abort();
    std::string_view inputs = input_description(text);
    if (inputs.size() > text.size()) std::abort();
    for (size_t count : {1u, 3u}) {
        auto sections = input_sections(text, count);
        if (sections.size() != count) std::abort();
        for (auto section : sections) count_video_streams(section);
    }
    // The callers read the tool's text as UTF-8, invalid bytes replaced.
    if (auto facts = parse_media_facts(to_utf8_lossy(text))) {
        to_json(*facts).dump();
        // A result is held to a plan of the same streams: it must fit it.
        StreamPlan plan;
        for (const auto& stream : facts->streams)
            if (stream.kind != StreamKind::data)
                plan.streams.push_back(
                    {stream.kind, stream.codec, stream.language, stream.rotation});
        plan.chapters = facts->chapters.size();
        if (plan_mismatch(plan, *facts)) std::abort();
    }
    for (auto piece : split_top_level(text)) {
        if (piece.size() > text.size()) std::abort();
    }
    return 0;
}
