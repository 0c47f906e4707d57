#include "media/run/output_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <future>
#include <initializer_list>
#include <string>

#include "app/text.h"
#include "media/files/path_parts.h"
#include "media/probe/probe_parsers.h"
#include "media/probe/stream_facts.h"
#include "media/run/container_index.h"
#include "media/run/ffmpeg.h"
#include "media/run/output_length.h"
#include "platform/process.h"

namespace {

std::optional<int64_t> value_after(std::string_view line, std::string_view key) {
    if (!line.starts_with(key)) return std::nullopt;
    std::string_view digits = line.substr(key.size());
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end == digits.data()) return std::nullopt;
    return value;
}

// The tool's last line about a failure, for the message, without the
// decoder's address and the repeat notes.
std::string last_error(const std::string& err) {
    const std::string text_of_run = to_utf8_lossy(err);  // outlives the views into it
    auto lines = split_lines(text_of_run);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::string text(trim_blanks(*line));
        if (text.empty() || text.starts_with("Last message repeated")) continue;
        size_t address = text.find(" @ 0x");
        size_t close = text.find("] ");
        if (text.starts_with('[') && address != std::string::npos && close != std::string::npos &&
            address < close)
            text = text.substr(1, address - 1) + ": " + text.substr(close + 2);
        return text;
    }
    return "no reason given";
}

bool has_argument(const std::vector<std::string>& args, std::string_view option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

// Whether the arguments map this stream specifier ("-map 0:a?").
bool maps(const std::vector<std::string>& args, std::string_view specifier) {
    for (size_t k = 0; k + 1 < args.size(); ++k)
        if (args[k] == "-map" && args[k + 1] == specifier) return true;
    return false;
}

bool one_of(const std::string& extension, std::initializer_list<std::string_view> extensions) {
    for (auto candidate : extensions)
        if (extension == candidate) return true;
    return false;
}

// The streams of the inputs described, less the sound streams that carry
// nothing: a job leaves those out.
StreamCounts counts_without_empty_sound(const std::string& description) {
    StreamCounts counts = count_streams(description);
    if (auto facts = parse_media_facts(description))
        for (const StreamFacts& stream : facts->streams)
            if (stream.empty && counts.audio > 0) --counts.audio;
    return counts;
}

// The first input of an argument list, as the tool was given it.
std::optional<std::string> first_input(const std::vector<std::string>& args) {
    for (size_t k = 0; k + 1 < args.size(); ++k)
        if (args[k] == "-i") return args[k + 1];
    return std::nullopt;
}

// Why the result's length is not the one expected, or nullopt when it is
// (or when either is unknown).
std::optional<std::string> length_mismatch(const OutputReading& reading, const std::string& path,
                                           const OutputExpectation& expected) {
    if (!expected.seconds) return std::nullopt;
    int64_t length = 0;
    if (expected.length_by_streams) {
        length = reading.held.time_us / 1'000'000;
    } else {
        auto info = parse_media_info(reading.description, path);
        if (!info || !info->duration) return std::nullopt;
        length = static_cast<int64_t>(*info->duration);
    }
    if (std::llabs(length - *expected.seconds) <= 2) return std::nullopt;
    return "the result lasts " + std::to_string(length) + " s instead of " +
           std::to_string(*expected.seconds) + " s";
}

}  // namespace

std::optional<std::string> stream_mismatch(const StreamCounts& inputs, const StreamCounts& result,
                                           const std::vector<std::string>& args,
                                           const std::string& output_path) {
    std::string extension = ascii_lower(extension_of(output_path));
    bool sound_only =
        one_of(extension, {"m4a", "mp3", "aac", "wav", "flac", "ogg", "opus", "wma", "ac3"});
    bool no_sound = one_of(extension, {"gif", "apng", "webp", "png", "jpg", "jpeg", "bmp"});
    if (sound_only && result.video > 0)
        return "the ." + extension + " result holds a picture stream";
    if (inputs.video + inputs.audio + inputs.cover == 0) return std::nullopt;  // unknown inputs
    if (result.video > inputs.video + inputs.cover)
        return "the result holds " + std::to_string(result.video) +
               " picture streams where the inputs have " + std::to_string(inputs.video);
    if (result.audio > inputs.audio)
        return "the result holds " + std::to_string(result.audio) +
               " sound streams where the inputs have " + std::to_string(inputs.audio);
    // A job that maps every sound track of the first input keeps them all
    // (the other inputs of such jobs are pictures).
    if ((maps(args, "0:a?") || maps(args, "0:a")) && result.audio < inputs.audio)
        return "the result holds " + std::to_string(result.audio) + " of " +
               std::to_string(inputs.audio) + " sound streams";
    // Arguments that choose streams or build them make their own plan.
    if (has_argument(args, "-map") || has_argument(args, "-filter_complex") ||
        has_argument(args, "-lavfi"))
        return std::nullopt;
    if (inputs.video > 0 && result.video == 0 && !sound_only && !has_argument(args, "-vn"))
        return std::string("the result lost the picture");
    if (inputs.audio > 0 && result.audio == 0 && !no_sound && !has_argument(args, "-an"))
        return std::string("the result lost the sound");
    return std::nullopt;
}

void take_progress_line(WrittenAmount& amount, std::string_view line) {
    if (auto frames = value_after(line, "frame=")) amount.frames = *frames;
    if (auto time = value_after(line, "out_time_us=")) amount.time_us = *time;
    if (auto bytes = value_after(line, "total_size=")) amount.bytes = *bytes;
}

std::optional<std::string> shortfall(const WrittenAmount& held, const WrittenAmount& reported) {
    if (held.frames < reported.frames)
        return "the result holds " + std::to_string(held.frames) + " of " +
               std::to_string(reported.frames) + " frames";
    constexpr int64_t kTimeSlackUs = 500'000;
    if (reported.frames == 0 && held.time_us + kTimeSlackUs < reported.time_us)
        return "the result ends at " + std::to_string(held.time_us / 1000) + " ms instead of " +
               std::to_string(reported.time_us / 1000) + " ms";
    return std::nullopt;
}

Result<OutputReading> read_output(const Tool& tool, const std::string& path,
                                  const std::vector<std::string>& more, CancelScope* scope) {
    SpawnOptions options;
    options.scope = scope;
    const std::string file = path_argument(path);
    // The first second is cut at its input: a limit on the output alone
    // would leave the shared input decoding the whole file.
    std::vector<std::string> args = {
        "-hide_banner", "-nostdin", "-nostats", "-xerror", "-progress", "pipe:1", "-i",
        file,           "-t",       "1",        "-i",      file,        "-sseof", "-1",
        "-i",           file,       "-map",     "0:v?",    "-map",      "0:a?",   "-c",
        "copy",         "-f",       "null",     "-",       "-map",      "1:v?",   "-map",
        "1:a?",         "-f",       "null",     "-",       "-map",      "2:v?",   "-map",
        "2:a?",         "-f",       "null",     "-"};
    // The last second decodes its key pictures only: a seek into a
    // transport or program stream lands inside a group, whose first
    // pictures lack what they borrow from, in a file that is whole.
    args.insert(std::find(args.begin(), args.end(), "-sseof"), {"-skip_frame:v", "nokey"});
    // There a seek lands inside a sound frame too, whose rest a program
    // stream's demuxer hands on as packets no decoder takes ("Header
    // missing"): its last second's sound is read by the copy alone.
    if (const std::string e = ascii_lower(extension_of(path));
        e == "mpg" || e == "mpeg" || e == "vob") {
        auto sound = std::find(args.begin(), args.end(), "2:a?");
        args.erase(sound - 1, sound + 1);
    }
    args.insert(args.end(), more.begin(), more.end());
    CapturedRun run = run_job_step(tool, args, options);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.cancelled) return fail_cancelled();
    if (run.timed_out) return fail("the result took too long to read");
    OutputReading reading;
    // The file is opened three times; the first input describes it.
    std::string err = to_utf8_lossy(run.err);
    auto sections = input_sections(err, 3);
    reading.description = std::string(sections.empty() ? std::string_view() : sections[0]);
    if (reading.description.find("Stream #") == std::string::npos)
        return fail("the result holds no stream");
    if (run.exit_status != 0) return fail("the result does not decode: " + last_error(run.err));
    size_t begin = 0;
    while (begin < run.out.size()) {
        size_t end = run.out.find('\n', begin);
        if (end == std::string::npos) end = run.out.size();
        take_progress_line(reading.held, std::string_view(run.out).substr(begin, end - begin));
        begin = end + 1;
    }
    return reading;
}

Status judge_output(const OutputReading& reading, const std::string& path,
                    const OutputExpectation& expected, const WrittenAmount& reported) {
    if (auto missing = shortfall(reading.held, reported)) return fail(*missing);
    if (auto wrong = stream_mismatch(counts_without_empty_sound(expected.input_description),
                                     count_streams(reading.description), expected.args, path))
        return fail(*wrong);
    if (expected.streams) {
        auto facts = parse_media_facts(reading.description);
        if (!facts) return fail("the result holds no stream");
        if (auto missing = plan_mismatch(*expected.streams, *facts)) return fail(*missing);
    }
    if (auto wrong = length_mismatch(reading, path, expected)) return fail(*wrong);
    return done();
}

Result<double> read_stream_length(const Tool& tool, const std::string& path,
                                  const std::string& description, CancelScope* scope) {
    std::vector<std::string> args = {"-hide_banner", "-nostdin", "-nostats", "-progress",
                                     "pipe:1",       "-i",       path};
    // Pictures and sounds, by number: a sound stream that carries nothing
    // would stop a copy before it starts.
    auto facts = parse_media_facts(description);
    if (!facts) return fail("the input is not described");
    for (const StreamFacts& stream : facts->streams)
        if ((stream.kind == StreamKind::video || stream.kind == StreamKind::audio) && !stream.empty)
            args.insert(args.end(), {"-map", "0:" + std::to_string(stream.index)});
    args.insert(args.end(), {"-c", "copy", "-f", "null", "-"});
    SpawnOptions options;
    options.scope = scope;
    options.working_directory = tool.directory;
    CapturedRun run = run_job_step(tool, args, options);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.cancelled) return fail_cancelled();
    if (run.timed_out || run.exit_status != 0) return fail("the input does not read through");
    WrittenAmount read;
    for (std::string_view line : split_lines(run.out)) take_progress_line(read, line);
    return static_cast<double>(read.time_us) / 1e6;
}

namespace {

// How much an index says its file holds, as a read-through would count it:
// the packets of the first picture track and where the last track ends.
WrittenAmount held_by_index(const ContainerIndex& index) {
    WrittenAmount held;
    bool picture = false;
    double end = 0;
    for (const IndexedTrack& track : index.tracks) {
        if (track.kind == StreamKind::video && !picture) {
            held.frames = track.packets;
            picture = true;
        }
        if (track.kind == StreamKind::video || track.kind == StreamKind::audio)
            end = std::max(end, track.end_seconds);
    }
    held.time_us = static_cast<int64_t>(end * 1e6);
    return held;
}

// The index of a file as a task beside the decoding run; none for a format
// without one.
std::future<std::optional<Result<ContainerIndex>>> index_beside(const std::string& path) {
    return std::async(std::launch::async, [path]() -> std::optional<Result<ContainerIndex>> {
        if (!has_container_index(path)) return std::nullopt;
        return read_container_index(path);
    });
}

// The pieces a run decodes at once: each opens the file twice.
constexpr size_t kFilesPerRun = 16;

// Decodes the first and the last second of each file, all in one run that
// stops at the first decoding error. Returns the tool's description of each.
Result<std::vector<std::string>> decode_ends(const Tool& tool,
                                             const std::vector<std::string>& paths,
                                             CancelScope* scope) {
    std::vector<std::string> inputs = {"-hide_banner", "-nostdin", "-nostats", "-xerror"};
    std::vector<std::string> outputs;
    for (size_t k = 0; k < paths.size(); ++k) {
        const std::string file = path_argument(paths[k]);
        // The first second is cut at its input. The last one decodes its key
        // pictures only: a seek into a transport or program stream lands
        // inside a group, whose first pictures lack what they borrow from, in
        // a file that is whole.
        // Two decoding threads each: a second of pictures gains nothing from
        // more, and a thread per core for each of many inputs costs more
        // than the decoding.
        inputs.insert(inputs.end(), {"-threads", "2", "-t", "1", "-i", file, "-threads", "2",
                                     "-skip_frame:v", "nokey", "-sseof", "-1", "-i", file});
        for (size_t end = 2 * k; end <= 2 * k + 1; ++end)
            outputs.insert(outputs.end(), {"-map", std::to_string(end) + ":v?", "-map",
                                           std::to_string(end) + ":a?", "-f", "null", "-"});
    }
    inputs.insert(inputs.end(), outputs.begin(), outputs.end());
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run = run_job_step(tool, inputs, options);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.cancelled) return fail_cancelled();
    if (run.timed_out) return fail("the result took too long to read");
    const std::string err = to_utf8_lossy(run.err);
    auto sections = input_sections(err, 2 * paths.size());
    std::vector<std::string> descriptions;
    for (size_t k = 0; k < paths.size(); ++k) {
        descriptions.emplace_back(sections.size() > 2 * k ? sections[2 * k] : std::string_view());
        if (descriptions.back().find("Stream #") == std::string::npos)
            return fail("the result holds no stream");
    }
    if (run.exit_status != 0) return fail("the result does not decode: " + last_error(run.err));
    return descriptions;
}

// The ends of every file decoded, a few files a run; a failure names the
// file it comes from.
Result<std::vector<std::string>> decode_all_ends(const Tool& tool,
                                                 const std::vector<std::string>& paths,
                                                 CancelScope* scope) {
    std::vector<std::string> descriptions;
    for (size_t first = 0; first < paths.size(); first += kFilesPerRun) {
        std::vector<std::string> batch(paths.begin() + static_cast<std::ptrdiff_t>(first),
                                       paths.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                           paths.size(), first + kFilesPerRun)));
        auto decoded = decode_ends(tool, batch, scope);
        if (!decoded && !decoded.cancelled()) {
            if (batch.size() == 1)
                return fail(decoded, file_name_of(batch[0]) + ": " + decoded.error());
            // Which one: decoded alone, the file that fails says so.
            for (const std::string& path : batch)
                if (auto alone = decode_ends(tool, {path}, scope); !alone)
                    return alone.cancelled()
                               ? fail_cancelled()
                               : fail(alone, file_name_of(path) + ": " + alone.error());
        }
        if (!decoded) return fail(decoded, decoded.error());
        descriptions.insert(descriptions.end(), decoded->begin(), decoded->end());
    }
    return descriptions;
}

// What a finished file holds: by its index when that is whole and holds what
// the tool reported, by a read-through of the file when the index is missing,
// damaged or short (whose reading then judges), by the tool's own counts
// for a format without an index.
Result<OutputReading> reading_of(const Tool& tool, const std::string& path,
                                 const std::string& description,
                                 const std::optional<Result<ContainerIndex>>& index,
                                 const WrittenAmount& reported, CancelScope* scope) {
    OutputReading reading{description, reported};
    if (!index) return reading;
    if (*index) {
        reading.held = held_by_index(**index);
        if (!shortfall(reading.held, reported)) return reading;
    }
    return read_output(tool, path, {}, scope);
}

// Why the file is not as large as the tool reported writing, if it is not.
std::optional<std::string> size_mismatch(const std::string& path, const WrittenAmount& reported) {
    if (reported.bytes < 0) return std::nullopt;
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0) return "the result is not whole: it cannot be read";
    if (facts.st_size == reported.bytes) return std::nullopt;
    return "the result is not whole: it holds " + std::to_string(facts.st_size) +
           " bytes where the tool wrote " + std::to_string(reported.bytes);
}

}  // namespace

Status check_output(const Tool& tool, const std::string& path, const OutputExpectation& expected,
                    const WrittenAmount& reported, CancelScope* scope) {
    if (auto short_of = size_mismatch(path, reported)) return fail(*short_of);
    auto index = index_beside(path);
    auto described = decode_ends(tool, {path}, scope);
    auto indexed = index.get();
    if (!described) return fail(described, described.error());
    auto reading = reading_of(tool, path, described->front(), indexed, reported, scope);
    if (!reading) return fail(reading, reading.error());
    Status judged = judge_output(*reading, path, expected, reported);
    if (judged || !expected.length_from_input || !length_mismatch(*reading, path, expected))
        return judged;
    // The lengths disagree: the input's container may misstate its own.
    // Both are measured by their streams instead.
    auto input = first_input(expected.args);
    if (!input) return judged;
    auto measured = read_stream_length(tool, *input, expected.input_description, scope);
    if (!measured) return measured.cancelled() ? fail_cancelled() : judged;
    OutputExpectation by_streams = expected;
    auto length = expected_output_length(expected.args, *measured);
    if (!length) return judged;
    by_streams.seconds = static_cast<int64_t>(std::floor(*length));
    by_streams.length_by_streams = true;
    return judge_output(*reading, path, by_streams, reported);
}

Result<std::vector<double>> check_pieces(const Tool& tool, const std::vector<std::string>& pieces,
                                         const WrittenAmount& reported, CancelScope* scope,
                                         const std::optional<StreamPlan>& plan) {
    if (pieces.empty()) return fail("the job made no piece");
    auto indexes = std::async(std::launch::async, [&pieces] {
        std::vector<std::optional<Result<ContainerIndex>>> read;
        for (const auto& piece : pieces)
            read.push_back(has_container_index(piece)
                               ? std::optional<Result<ContainerIndex>>(read_container_index(piece))
                               : std::nullopt);
        return read;
    });
    auto described = decode_all_ends(tool, pieces, scope);
    auto indexed = indexes.get();
    if (!described) return fail(described, described.error());
    // Without an index the pieces hold what the tool reported writing.
    const bool counted = has_container_index(pieces.front());
    struct Gathered {
        WrittenAmount held;
        std::vector<double> lengths;
    };
    // By each piece's index (a piece's own share is not reported), or with
    // `through` by a read-through of each.
    auto gather = [&](bool through) -> Result<Gathered> {
        Gathered all;
        // Each piece's time counts from its own start (or, without reset
        // timestamps, from the input's, which only adds up to more).
        all.held.time_us = 500'000 * static_cast<int64_t>(pieces.size() - 1);
        for (size_t k = 0; k < pieces.size(); ++k) {
            const std::string& piece = pieces[k];
            auto reading = through ? read_output(tool, piece, {}, scope)
                                   : reading_of(tool, piece, (*described)[k], indexed[k],
                                                WrittenAmount{}, scope);
            if (!reading) return fail(reading, file_name_of(piece) + ": " + reading.error());
            auto facts = parse_media_facts(reading->description);
            // A piece of a format without an index, whose container tells no
            // length, is measured by a read-through.
            if (!counted && !through && !(facts && facts->duration)) {
                reading = read_output(tool, piece, {}, scope);
                if (!reading) return fail(reading, file_name_of(piece) + ": " + reading.error());
            }
            all.held.frames += reading->held.frames;
            all.held.time_us += reading->held.time_us;
            if (plan && facts)
                if (auto missing = plan_mismatch(*plan, *facts))
                    return fail(file_name_of(piece) + ": " + *missing);
            // The container's own length; what was read when it tells none.
            all.lengths.push_back(facts && facts->duration
                                      ? *facts->duration
                                      : static_cast<double>(reading->held.time_us) / 1e6);
        }
        return all;
    };
    auto gathered = gather(false);
    if (!gathered) return fail(gathered, gathered.error());
    if (!counted) return gathered->lengths;
    // Indexes that fall short together are read through before the verdict.
    if (shortfall(gathered->held, reported)) gathered = gather(true);
    if (!gathered) return fail(gathered, gathered.error());
    if (auto missing = shortfall(gathered->held, reported)) return fail(*missing);
    return gathered->lengths;
}
