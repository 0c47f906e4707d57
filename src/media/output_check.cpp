/*
 * Judges a finished output by reading it again with the tool and comparing what it holds with what
 * the job reported writing. read_through supplies the tool's description of the file and the
 * amounts from its progress stream; shortfall compares the amounts, and check_output also compares
 * the length. check_pieces sums the amounts of several files before making the same comparison.
 * Failures come back as short messages, and the first one ends the check.
 */
#include "media/output_check.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "app/text.h"
#include "media/ffmpeg.h"
#include "media/path_parts.h"
#include "media/probe_parsers.h"
#include "platform/process.h"

namespace {

// Text after the number is ignored, but a value that doesn't start with a number, such as "N/A",
// or that overflows gives nullopt.
std::optional<int64_t> value_after(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view digits = line.substr(key.size());
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end == digits.data()) return std::nullopt;
    return value;
}

struct Reading {
    std::string description;
    WrittenAmount held;
};

// Reads the file to its end by stream copy into nothing: packets are
// counted, nothing is decoded.
Result<Reading> read_through(const Tool& tool, const std::string& path, CancelScope* scope) {
    Tool unbounded = tool;
    unbounded.short_runs = nullptr;  // a finished job never waits behind a queue of probes
    SpawnOptions options;
    options.scope = scope;
    // Progress goes to standard output and the description to standard error, so the two can be
    // parsed apart. The "?" in each map lets a file without pictures or without sound through.
    CapturedRun run = run_short(unbounded,
                                {"-hide_banner", "-nostdin", "-nostats", "-progress", "pipe:1",
                                 "-i", path_argument(path), "-map", "0:v?", "-map", "0:a?", "-c",
                                 "copy", "-f", "null", "-"},
                                options, kIntermediateTimeLimit);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.cancelled) return fail(kCancelledMessage);
    if (run.timed_out) return fail("the result took too long to read");
    Reading reading;
    reading.description = std::string(input_description(to_utf8_lossy(run.err)));
    // Tested before the exit status, so that a file without streams gets this message instead of
    // the general one.
    if (reading.description.find("Stream #") == std::string::npos)
        return fail("the result holds no stream");
    if (run.exit_status != 0) return fail("the result cannot be read to its end");
    size_t begin = 0;
    while (begin < run.out.size()) {
        size_t end = run.out.find('\n', begin);
        // A last line without a newline is still taken.
        if (end == std::string::npos) end = run.out.size();
        take_progress_line(reading.held, std::string_view(run.out).substr(begin, end - begin));
        begin = end + 1;
    }
    return reading;
}

}  // namespace

void take_progress_line(WrittenAmount& amount, std::string_view line) {
    // Each block overwrites the one before, so the last one stands; a line without a usable number
    // leaves the earlier amount.
    if (auto frames = value_after(line, "frame=")) amount.frames = *frames;
    if (auto time = value_after(line, "out_time_us=")) amount.time_us = *time;
}

std::optional<std::string> shortfall(const WrittenAmount& held, const WrittenAmount& reported) {
    if (held.frames < reported.frames)
        return "the result holds " + std::to_string(held.frames) + " of " +
               std::to_string(reported.frames) + " frames";
    constexpr int64_t kTimeSlackUs = 500'000;
    // Time counts only when no frames were reported. With 10,000 ms reported, 9,600 ms passes and
    // 9,400 ms fails.
    if (reported.frames == 0 && held.time_us + kTimeSlackUs < reported.time_us)
        return "the result ends at " + std::to_string(held.time_us / 1000) + " ms instead of " +
               std::to_string(reported.time_us / 1000) + " ms";
    return std::nullopt;
}

Status check_output(const Tool& tool, const std::string& path,
                    std::optional<int64_t> expected_seconds, const WrittenAmount& reported,
                    CancelScope* scope) {
    auto reading = read_through(tool, path, scope);
    if (!reading) return fail(reading.error());
    if (auto missing = shortfall(reading->held, reported)) return fail(*missing);
    if (!expected_seconds) return done();
    auto info = parse_media_info(reading->description, path);
    // A length that can't be learnt is no failure, as the amounts have already been compared.
    if (!info || !info->duration) return done();
    // Fractions are cut off: 59.9 s counts as 59, so it passes against 61 expected and fails
    // against 62.
    int64_t length = static_cast<int64_t>(*info->duration);
    if (std::llabs(length - *expected_seconds) > 2)
        return fail("the result lasts " + std::to_string(length) + " s instead of " +
                    std::to_string(*expected_seconds) + " s");
    return done();
}

Status check_pieces(const Tool& tool, const std::vector<std::string>& pieces,
                    const WrittenAmount& reported, CancelScope* scope) {
    if (pieces.empty()) return fail("the job made no piece");
    WrittenAmount held;
    for (const auto& piece : pieces) {
        auto reading = read_through(tool, piece, scope);
        if (!reading) return fail(file_name_of(piece) + ": " + reading.error());
        // Only the total must reach the report: pieces of 100 and 140 frames fail against 250.
        held.frames += reading->held.frames;
        held.time_us += reading->held.time_us;
    }
    // Each piece's time counts from its own start (or, without reset
    // timestamps, from the input's, which only adds up to more).
    WrittenAmount slack_held = held;
    // shortfall adds one half second itself, so this makes it one per piece: three pieces get 1.5
    // s in all.
    slack_held.time_us += 500'000 * static_cast<int64_t>(pieces.size() - 1);
    if (auto missing = shortfall(slack_held, reported)) return fail(*missing);
    return done();
}
