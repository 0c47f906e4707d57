// Cuts a time range out of a video to the picture, re-encoding only the
// stretches at its edges that a copy cannot begin or end on, and splits a
// video into pieces cut the same way. Every result is proven (see cut_proof)
// before it takes its final name; a result that fails is removed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/cut/cut_plan.h"
#include "media/cut/cut_proof.h"
#include "media/cut/cut_source.h"
#include "media/probe/key_frames.h"
#include "media/probe/stream_facts.h"
#include "media/run/ffmpeg.h"
#include "media/tool/tool.h"

// Whether the edges of a cut of this codec can be re-encoded to join the
// copied middle: the encoders for these write streams that join cleanly.
bool edges_can_be_encoded(const std::string& video_codec);

// Whether a cut of `source` into a file named `output` is turned upright:
// its picture is shown turned (a phone's clip) and the output's format
// stores no turn (with this tool, only the MP4 family does).
bool turned_upright(const MediaFacts& source, const std::string& output);

// The times (seconds) of the key frames a copy can begin at.
std::vector<double> key_frame_times(const PacketStream& video);

struct CutJob {
    std::string source;
    std::string output;  // the name asked for; a free name is taken if it exists
    double start = 0;
    double end = 0;
    CutMode mode = CutMode::exact;
};

struct CutResult {
    std::string path;  // the name the result took
    CutPlan plan;
    double start = 0;   // seconds: the result's first picture on the source
    double length = 0;  // seconds
    CutEvidence evidence;
};

// Cuts one range. Progress texts go to the callback under the task id; the
// last is the success text with the result's path.
Result<CutResult> cut_video(const Tool& tool, const std::string& task_id, const CutJob& job,
                            ProgressCallback callback, CancelScope* scope);

// Splits the whole source into pieces of `interval` seconds (the last one
// the rest), each cut to the picture and proven; they are named together
// after the numbered pattern ("film_分割_%3d.mp4") once all are whole.
struct SplitResult {
    std::string pattern;  // the pattern the pieces took
    std::vector<MadePiece> pieces;
};
Result<SplitResult> split_video_exact(const Tool& tool, const std::string& task_id,
                                      const std::string& source, const std::string& pattern,
                                      double interval, ProgressCallback callback,
                                      CancelScope* scope);

// The piece ranges of a split: [k * interval, (k + 1) * interval) up to the
// end; a rest shorter than half a picture goes with the last piece.
std::vector<std::pair<double, double>> split_ranges(double length, double interval, double frame);
