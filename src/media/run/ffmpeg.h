// The encoder tool: the progress runner here; the locator (tool/tool.h), the
// hardware-encoder probe, the description of a file and the expected length
// of an output each in a file of its own, all reached through this one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "media/run/output_length.h"
#include "media/run/progress_text.h"
#include "media/run/stream_plan.h"
#include "media/tool/gpu_probe.h"
#include "media/tool/tool.h"
#include "media/tool/tool_description.h"

// One numbered piece a job made: its final path and its length in seconds.
struct MadePiece {
    std::string path;
    double seconds = 0;
};

struct RunOptions {
    CancelScope* scope = nullptr;  // cancelling it ends the run
    // Whether this run makes the job's result. A run that writes one step of
    // a longer job (a merge's part) leaves the job's point of no return to
    // the last step, so the job can still be cancelled after it.
    bool makes_result = true;
    // The output's expected length in whole seconds. When absent it is worked
    // out from the input's duration and the cut options of the argument list.
    std::optional<int64_t> expected_seconds;
    // Whether the argument list may tell the expected length (a concatenation's
    // input reports no useful one).
    bool length_from_arguments = true;
    // The input's length in whole seconds when the caller knows it better than
    // the tool's duration line (a concatenation's input says N/A): progress is
    // then measured against it from the start.
    std::optional<int64_t> known_total;
    // What a single-file result (or each piece of a numbered pattern) must
    // hold stream by stream, when the job says (a conversion does); the
    // check fails a result without it.
    std::optional<StreamPlan> streams;
    // A further check of a single-file result, run on the finished file
    // before it gets its name; a failure removes it like any other.
    std::function<Status(const std::string& written)> verify;
    // Told the pieces of a numbered pattern, once they have their final
    // names and before the success text.
    std::function<void(const std::vector<MadePiece>&)> pieces_made;
    // Told the result's final name exactly, just before the success text
    // (whose form of the name drops quotes).
    std::function<void(const std::string& path)> result_named;
};

// Runs one job to its end on the calling thread, reporting progress texts to
// the callback. The last argument is the output path. A single output file is
// written under a temporary name beside it and, once the tool succeeded and a
// probe shows it whole, moved to the first free name of "name (N).ext"; a
// numbered pattern takes the first pattern none of whose pieces exist yet.
// The success text names what was really written. A failure says why in
// Chinese, with the tool's own line as its detail; neither names a work file.
Status run_ffmpeg(const Tool& tool, const std::string& task_id, std::vector<std::string> args,
                  ProgressCallback callback, const RunOptions& options = {});
