// What a conversion's result must hold, stream by stream, as the job that
// made it planned it: the check of the finished file holds it to that, so a
// stream the tool left out fails the job instead of passing unseen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/probe/stream_facts.h"

struct PlannedStream {
    StreamKind kind = StreamKind::data;
    std::string codec;
    std::string language;  // empty: the result need not carry one
    // Pictures: the rotation the result stores and the size it is shown at
    // (0 when the plan does not say).
    double rotation = 0;
    int64_t width = 0;
    int64_t height = 0;
};

struct StreamPlan {
    std::vector<PlannedStream> streams;  // in the result's order; data streams not listed
    size_t chapters = 0;
};

// A file a job was planned for, with the stamp of the file as its facts were read.
struct PlannedFile {
    std::string path;
    std::string stamp;
};

// A job's text: the JSON list of the tool's arguments, or {"args": [...],
// "expect": {"streams": [{kind, codec, language, rotation, width, height}],
// "chapters": N}, "planned": [{"path", "stamp"}, ...]} when the job says what
// its result must hold and which files, as they were then, it was worked out for.
struct JobText {
    std::vector<std::string> args;
    std::optional<StreamPlan> plan;
    std::vector<PlannedFile> planned;
};
Result<JobText> read_job_text(const std::string& text);

// Why a finished file with these facts is not what the plan says (in
// Chinese, for the user), or nullopt when it is. Data streams a muxer adds
// of its own (MP4's chapter titles) are not counted.
std::optional<std::string> plan_mismatch(const StreamPlan& plan, const MediaFacts& result);
