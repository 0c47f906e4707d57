// The texts a tool run reports to the pages, and the quoted form they are built from.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/text.h"

// Receives one progress message text.
using ProgressCallback = std::function<void(const std::string&)>;

// "ID:::current,total".
std::string progress_message(const std::string& task_id, int64_t current, int64_t total);
// What a progress text tells beyond the whole seconds: the position to the
// millisecond, where it will end, the seconds since the tool was started and
// the tool's own speed (media seconds per second of its work so far), so that
// the pages can tell the time left.
struct ProgressFigures {
    double position = 0;
    double length = 0;  // 0 when unknown
    double run = 0;
    std::optional<double> speed;
};
// "ID:::current,total,at=P,of=L,run=R,speed=S": the figures follow as named
// fields (speed only when the tool has told it), so a reader of the first two
// fields reads them as before.
std::string progress_message(const std::string& task_id, int64_t current, int64_t total,
                             const ProgressFigures& figures);
// "ID:::1,100", sent while the total duration is unreadable.
std::string unknown_total_message(const std::string& task_id);
// "ID:::successful,PATH".
std::string success_message(const std::string& task_id, const std::string& output_path);

// One block of the tool's progress stream, as far as it has come: the tool
// writes "key=value" lines every half second and ends each block with
// "progress=continue" (or "progress=end").
struct ProgressBlock {
    std::optional<double> position;  // "out_time=", seconds; none before the first packet
    std::optional<double> speed;     // "speed=1.23x"; none while the tool says N/A
};

// Takes one line of the progress stream into the block; true when the line
// ends the block.
bool take_block_line(ProgressBlock& block, std::string_view line);
