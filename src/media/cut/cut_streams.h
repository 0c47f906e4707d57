// Which streams of its source a cut (or a piece of a split) keeps beside its
// first picture, its chapters within the range, and what its result must
// hold stream by stream, for the check of the finished file.
#pragma once

#include <string>
#include <vector>

#include "media/probe/stream_facts.h"
#include "media/run/stream_plan.h"

struct CutStreams {
    std::vector<StreamFacts> sounds;       // every sound track, in the file's order
    std::vector<StreamFacts> subtitles;    // those the result's format holds
    std::vector<StreamFacts> attachments;  // fonts of an MKV
};

// The streams a cut of `source` into a file named `result` keeps: every
// sound track; subtitles and attachments when the result is of the
// source's own format (which holds them as they are).
CutStreams cut_streams(const MediaFacts& source, const std::string& source_path,
                       const std::string& result);

// The chapters that overlap [start, end) seconds by at least `least` (a
// picture: less is the rounding of the times), clipped to it and counted
// from its start.
std::vector<ChapterFacts> chapters_within(const std::vector<ChapterFacts>& chapters, double start,
                                          double end, double least);

// An ffmetadata text holding the container's tags and the chapters.
std::string cut_metadata(const std::vector<std::pair<std::string, std::string>>& tags,
                         const std::vector<ChapterFacts>& chapters);

// The first moving picture among the file's streams, for what VideoFacts
// leaves out (field order, rotation, the container's tag).
const StreamFacts* picture_stream(const MediaFacts& facts);

// How a cut makes its picture, where it is not the source's codec as stored.
struct CutPicture {
    // Re-encoded whole in another codec (no encoder joins the source's own):
    // the result's codec is the encoder's choice for its container.
    bool other_codec = false;
    // Turned upright (for a result that stores no turn): it stores none and
    // shows at the size the source is shown at.
    bool upright = false;
};

// What the result must hold: the picture, then the kept streams in the
// order the cut maps them, and so many chapters.
StreamPlan cut_stream_plan(const MediaFacts& source, const CutStreams& kept, size_t chapters,
                           const CutPicture& made = {});
