/*
 * Estimates how long a run's output lasts by applying the cuts in its arguments to the input's
 * length. One pass over the list turns the time options into seconds, and the start, length and
 * end found are then combined with the input's length. A repeated option replaces the earlier one.
 */
#include "media/run/output_length.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// A time as the tool takes it: [[hh:]mm:]ss[.frac], or seconds with a unit.
std::optional<double> parse_seconds(const std::string& text) {
    // Base 60: each further piece multiplies what came before, so "1:02:03.5" goes 1, 62, 3723.5.
    double total = 0;
    std::stringstream pieces(text);
    std::string piece;
    int count = 0;
    while (std::getline(pieces, piece, ':')) {
        // "ms" and "us" are tried before "s", since they end in it too; "250ms" gives 0.25.
        double scale = 1;
        if (piece.ends_with("ms"))
            scale = 1e-3, piece.resize(piece.size() - 2);
        else if (piece.ends_with("us"))
            scale = 1e-6, piece.resize(piece.size() - 2);
        else if (piece.ends_with('s'))
            piece.pop_back();
        char* end = nullptr;
        double value = std::strtod(piece.c_str(), &end);
        if (piece.empty() || end == nullptr || *end != '\0' || !std::isfinite(value))
            return std::nullopt;
        total = total * 60 + value * scale;
        ++count;
    }
    if (count == 0 || count > 3) return std::nullopt;
    return total;
}

}  // namespace

std::optional<double> expected_output_length(const std::vector<std::string>& args,
                                             double input_seconds) {
    // The negated test turns NaN away along with 0 and less.
    if (!(input_seconds > 0)) return std::nullopt;
    std::optional<double> start, length, end;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        const std::string& option = args[i];
        // A frame count makes a still or a few frames, whatever the input's length.
        if (option == "-frames" || option.starts_with("-frames:") || option == "-vframes")
            return std::nullopt;
        if (option == "-ss") start = parse_seconds(args[i + 1]);
        if (option == "-t") length = parse_seconds(args[i + 1]);
        if (option == "-to") end = parse_seconds(args[i + 1]);
    }
    double from = start.value_or(0);
    double expected = input_seconds - from;
    // -t wins over -to. -to is a position, so the start comes off it: 60 s of input with -ss 10
    // -to 25 gives 15.
    if (length)
        expected = std::min(expected, *length);
    else if (end)
        expected = std::min(expected, *end - from);
    // A start past the input's end gives 0 rather than a negative length.
    return std::max(0.0, expected);
}

std::optional<int64_t> expected_output_seconds(const std::vector<std::string>& args,
                                               int64_t input_seconds) {
    auto length = expected_output_length(args, static_cast<double>(input_seconds));
    if (!length) return std::nullopt;
    return static_cast<int64_t>(std::floor(*length));
}
