// Checks a finished output against what was asked and what the tool reported
// writing, before it takes its final name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "media/probe/probe_parsers.h"
#include "media/run/stream_plan.h"
#include "media/tool/tool.h"

// How much a progress stream says was written: the frames of the first
// video stream, the time reached and the bytes of the output (-1 while not
// told), from the last block.
struct WrittenAmount {
    int64_t frames = 0;
    int64_t time_us = 0;
    int64_t bytes = -1;
};

// Takes one line of a progress stream ("frame=N", "out_time_us=N",
// "total_size=N").
void take_progress_line(WrittenAmount& amount, std::string_view line);

// Why a file that holds `held` falls short of what the tool reported writing,
// or nullopt when it holds all of it: every video frame, and the time to
// within half a second (sound alone has no frames).
std::optional<std::string> shortfall(const WrittenAmount& held, const WrittenAmount& reported);

// Why a result's streams are not what the job's arguments make of its inputs'
// streams, or nullopt when they are: no picture in a sound-only format, no
// stream multiplied, and the picture and the sound kept unless the arguments
// drop or choose streams themselves.
std::optional<std::string> stream_mismatch(const StreamCounts& inputs, const StreamCounts& result,
                                           const std::vector<std::string>& args,
                                           const std::string& output_path);

// What a finished file must be: the expected whole seconds (to within 2) when
// they are known, the streams its job makes of the inputs described, and,
// when the job planned them, its streams one by one and its chapters.
struct OutputExpectation {
    std::optional<int64_t> seconds;
    std::string input_description;
    std::vector<std::string> args;
    std::optional<StreamPlan> streams;
    // The seconds are the first input's stated length as the arguments cut
    // it. A container may misstate that (an estimate from the bitrate, a
    // start far from 0 counted in): when the result disagrees, both are
    // measured by their streams, read through to their last packets.
    bool length_from_input = false;
    // Set once measured: the result's length is then its read-through time.
    bool length_by_streams = false;
};

// What one reading of a finished file found: the tool's description of it
// and how much it holds.
struct OutputReading {
    std::string description;
    WrittenAmount held;
};

// Reads a finished file to its end by stream copy into nothing (its packets
// are counted, nothing is decoded) and decodes its first and its last second,
// all in one run that stops at the first decoding error. The file is the
// run's inputs 0 to 2; `more` (further inputs and outputs of the caller's)
// joins the same run, which fails when any of them does.
Result<OutputReading> read_output(const Tool& tool, const std::string& path,
                                  const std::vector<std::string>& more, CancelScope* scope);

// How long a file lasts by its streams: the time of its last packet, from
// its first, read through by stream copy. `path` is as the tool takes it (a
// job's own input argument); `description` is the tool's of the file.
Result<double> read_stream_length(const Tool& tool, const std::string& path,
                                  const std::string& description, CancelScope* scope);

// Whether a reading shows the file check_output asks for (below).
Status judge_output(const OutputReading& reading, const std::string& path,
                    const OutputExpectation& expected, const WrittenAmount& reported);

// One finished file: it must be as large as the tool reported writing, its
// first and last second must decode without an error, it must hold a
// stream, hold what the tool reported (by the container's own index, read in
// the meantime; by a demux to its end where that index is missing, damaged or
// short; by the tool's counts for formats without one), and be what was
// expected.
Status check_output(const Tool& tool, const std::string& path, const OutputExpectation& expected,
                    const WrittenAmount& reported, CancelScope* scope);

// The numbered pieces of one job: each decodable at both ends with a stream
// (and, when the job planned them, the streams of the plan), and together
// holding every frame the tool reported, read as check_output reads one
// file, the ends of many pieces decoded in one run. Returns each piece's
// length in seconds, in the order given.
Result<std::vector<double>> check_pieces(const Tool& tool, const std::vector<std::string>& pieces,
                                         const WrittenAmount& reported, CancelScope* scope,
                                         const std::optional<StreamPlan>& plan = std::nullopt);
