// Readers of the text the encoder tool prints about an input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"

struct MediaInfo {
    std::optional<uint32_t> duration;  // whole seconds; absent without a usable duration line
    int64_t width = 0;
    int64_t height = 0;
    std::string format;  // the path after its last "."
};

// Seconds of the first "hh:mm:ss" (two digits each) in the line, or -1. Only the
// last two digits of a longer hour field count, and a sign is not seen.
int64_t parse_time_to_sec(std::string_view line);

// Seconds of a whole clock text "h:mm:ss" or "h:mm:ss.fff" (any number of
// hour digits, two of minutes and seconds), or none for anything else, a
// sign included.
std::optional<double> clock_seconds(std::string_view text);

// Seconds of the "Duration: h:mm:ss.ff" in a line, or none (N/A, no such line).
std::optional<double> duration_seconds(std::string_view line);

// The path after its last "." (the whole path when it has none).
std::string path_format(const std::string& path);

// The part of a tool run's error output that describes the inputs: everything
// before "Stream mapping:" or "Output #0", whose stream lines describe outputs.
std::string_view input_description(std::string_view text);

// The lines of a text, without their line ends.
std::vector<std::string_view> split_lines(std::string_view text);

// Splits at commas that are not inside parentheses or brackets.
std::vector<std::string_view> split_top_level(std::string_view text);

// Duration and frame size from an information text, format from the path.
Result<MediaInfo> parse_media_info(std::string_view text, const std::string& path);

// The description of each input of a run with several inputs, in input order;
// an empty view where the run printed none. The last one ends where the
// outputs' part begins.
std::vector<std::string_view> input_sections(std::string_view text, size_t count);

// The streams a description lists. Cover pictures count apart: they are no
// moving picture.
struct StreamCounts {
    int video = 0;
    int audio = 0;
    int cover = 0;
};
StreamCounts count_streams(std::string_view description);

// How many video streams a description lists, cover pictures included.
size_t count_video_streams(std::string_view description);
