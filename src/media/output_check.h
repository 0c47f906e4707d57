// Checks a finished output against what was asked and what the tool reported
// writing, before it takes its final name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "media/tool.h"

// How much a progress stream says was written: the frames of the first
// video stream and the time reached, from the last block.
struct WrittenAmount {
    int64_t frames = 0;
    int64_t time_us = 0;
};

// Takes one line of a progress stream ("frame=N", "out_time_us=N").
void take_progress_line(WrittenAmount& amount, std::string_view line);

// Why a file that holds `held` falls short of what the tool reported writing,
// or nullopt when it holds all of it: every video frame, and the time to
// within half a second (sound alone has no frames).
std::optional<std::string> shortfall(const WrittenAmount& held, const WrittenAmount& reported);

// One finished file: it must be readable by a demux to its end, hold a
// stream, hold what the tool reported, and last the expected whole seconds
// (to within 2) when they are known.
Status check_output(const Tool& tool, const std::string& path,
                    std::optional<int64_t> expected_seconds, const WrittenAmount& reported,
                    CancelScope* scope);

// The numbered pieces of one job: each readable with a stream, and together
// holding every frame the tool reported.
Status check_pieces(const Tool& tool, const std::vector<std::string>& pieces,
                    const WrittenAmount& reported, CancelScope* scope);
