#include "media/ffmpeg.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "app/program_dir.h"
#include "app/text.h"
#include "media/job_output.h"
#include "media/path_parts.h"
#include "media/probe_parsers.h"
#include "platform/line_reader.h"
#include "platform/process.h"

std::string get_ffmpeg_dir() {
    return get_current_path() + "/ffmpeg";
}

std::string get_ffmpeg() {
    return get_ffmpeg_dir() + "/ffmpeg";
}

bool get_gpu_support() {
    return gpu_support_of(installed_tool().program);
}

bool gpu_support_of(const std::string& program) {
    CapturedRun listing = run_captured(program, {"-hide_banner", "-codecs"}, {}, kProbeTimeLimit);
    if (!listing.started || to_utf8_lossy(listing.out).find("h264_nvenc") == std::string::npos)
        return false;
    // The list names every encoder compiled in, with or without a device to run
    // it; only opening the encoder on one frame tells.
    CapturedRun encode = run_captured(
        program,
        {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=256x256:r=25",
         "-frames:v", "1", "-c:v", "h264_nvenc", "-f", "null", "-"},
        {}, kProbeTimeLimit);
    return encode.started && !encode.timed_out && encode.exit_status == 0;
}

Result<std::string> get_ffprobe(const Tool& tool, const std::string& path, CancelScope* scope) {
    if (is_special_file(path)) {
        spdlog::info("not a regular file, not probed: {}", path);
        return fail("Not a regular file: " + path);
    }
    SpawnOptions options;
    options.scope = scope;
    CapturedRun run =
        run_short(tool, {"-hide_banner", "-i", path_argument(path)}, options, kProbeTimeLimit);
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
    if (run.timed_out) return fail("ffmpeg took too long to describe " + path);
    if (run.cancelled) return fail(kCancelledMessage);
    return to_utf8_lossy(run.err);
}

namespace {

// What the calling thread and the reader thread of one run share. Lock order:
// total before callback.
struct RunState {
    std::string task_id;
    std::mutex total_mutex;
    int64_t total = 0;  // whole seconds; -1 when the duration text was unreadable
    std::mutex callback_mutex;
    ProgressCallback callback;
};

// Hands each UTF-8 line of the stream to on_line until it returns false, the
// stream ends, or a read fails (logged with the stream's name).
template <typename OnLine>
void for_each_line(int fd, const char* stream_name, OnLine on_line) {
    LineReader reader(fd);
    std::string line;
    for (;;) {
        auto status = reader.next(line);
        if (status == LineReader::Status::end) return;
        if (status == LineReader::Status::error || !is_valid_utf8(line)) {
            spdlog::error("Error reading line from ffmpeg {}", stream_name);
            return;
        }
        if (!on_line(line)) return;
    }
}

// Turns the progress stream into messages until the tool closes it.
void read_progress_stream(ChildProcess& child, RunState& state) {
    for_each_line(child.stdout_fd(), "stdout", [&](const std::string& line) {
        if (line.find("out_time") == std::string::npos) return true;
        int64_t current = progress_position(line);
        std::lock_guard total_lock(state.total_mutex);
        std::lock_guard callback_lock(state.callback_mutex);
        if (state.total == -1) state.callback(unknown_total_message(state.task_id));
        if (current > 0 && state.total > 0)
            state.callback(progress_message(state.task_id, current, state.total));
        return true;
    });
    // Closing keeps a tool from blocking on a stream nobody reads any more.
    child.close_stdout();
}

// Reads the error stream only up to the input's duration line.
// A total the caller gave stays.
void read_total_duration(int fd, RunState& state) {
    for_each_line(fd, "stderr", [&](const std::string& line) {
        if (line.find("Duration") == std::string::npos) return true;
        std::lock_guard lock(state.total_mutex);
        if (state.total <= 0) state.total = parse_time_to_sec(line);
        return false;
    });
}

// The output as the tool sees it from its working directory, written in full.
std::string absolute_output(const std::string& output, const std::string& working_directory) {
    if (output.starts_with('/')) return output;
    return join_path(working_directory, output.starts_with("./") ? output.substr(2) : output);
}

// An input that is not a regular file (a FIFO, a device) would block the tool
// on opening it; such a job is refused before it starts.
Status check_inputs(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-i" && is_special_file(args[i + 1])) {
            spdlog::info("not a regular file, not run: {}", args[i + 1]);
            return fail("Not a regular file: " + args[i + 1]);
        }
    }
    return done();
}

// A time as the tool takes it: [[hh:]mm:]ss[.frac], or seconds with a unit.
std::optional<double> parse_seconds(const std::string& text) {
    double total = 0;
    std::stringstream pieces(text);
    std::string piece;
    int count = 0;
    while (std::getline(pieces, piece, ':')) {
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

// Whether a probe of the finished output shows a whole file.
Status check_output(const Tool& tool, const std::string& path, std::optional<int64_t> expected,
                    CancelScope* scope) {
    Tool unbounded = tool;
    unbounded.short_runs = nullptr;  // a finished job never waits behind a queue of probes
    auto text = get_ffprobe(unbounded, path, scope);
    if (!text) return fail(text.error());
    std::string_view description = input_description(*text);
    if (description.find("Stream #") == std::string_view::npos)
        return fail("the result holds no stream");
    if (!expected) return done();
    auto info = parse_media_info(description, path);
    if (!info || !info->duration) return done();
    int64_t length = static_cast<int64_t>(*info->duration);
    if (std::llabs(length - *expected) > 2)
        return fail("the result lasts " + std::to_string(length) + " s instead of " +
                    std::to_string(*expected) + " s");
    return done();
}

// Where the run writes and what it reports.
struct OutputPlan {
    OutputKind kind = OutputKind::other;
    std::string wanted;   // the name asked for, in full
    std::string written;  // the name the tool writes
};

OutputPlan plan_output(const std::string& output, const std::string& working_directory) {
    OutputPlan plan;
    plan.kind = output_kind(output);
    if (plan.kind == OutputKind::other) {
        plan.wanted = plan.written = output;
        return plan;
    }
    plan.wanted = absolute_output(output, working_directory);
    if (plan.kind == OutputKind::pattern) {
        plan.written = free_pattern(plan.wanted);
    } else {
        remove_stale_parts(plan.wanted);
        plan.written = part_path(plan.wanted);
    }
    return plan;
}

void remove_part(const OutputPlan& plan) {
    if (plan.kind == OutputKind::one_file) std::remove(plan.written.c_str());
}

}  // namespace

std::optional<int64_t> expected_output_seconds(const std::vector<std::string>& args,
                                               int64_t input_seconds) {
    if (input_seconds <= 0) return std::nullopt;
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
    if (length)
        expected = std::min(expected, *length);
    else if (end)
        expected = std::min(expected, *end - from);
    return static_cast<int64_t>(std::max(0.0, std::floor(expected)));
}

Status run_ffmpeg(const Tool& tool, const std::string& task_id, std::vector<std::string> args,
                  ProgressCallback callback, const RunOptions& options) {
    if (args.empty()) {
        spdlog::error("No arguments provided");
        return fail("No arguments provided");
    }
    if (auto inputs = check_inputs(args); !inputs) return inputs;
    OutputPlan plan = plan_output(args.back(), tool.directory);
    args.back() = plan.written;
    std::cout << "ffmpeg:" << tool.program << std::endl;

    std::vector<std::string> tool_args = args;
    tool_args.push_back("-progress");
    tool_args.push_back("pipe:1");
    SpawnOptions spawn;
    spawn.working_directory = tool.directory;
    spawn.scope = options.scope;
    std::string spawn_error;
    auto child = ChildProcess::start(tool.program, tool_args, spawn, spawn_error);
    if (!child) {
        std::string message = "Error spawning ffmpeg: " + spawn_error;
        spdlog::error(message);
        return fail(message);
    }

    RunState state;
    state.task_id = task_id;
    state.callback = std::move(callback);
    if (options.known_total && *options.known_total > 0) state.total = *options.known_total;
    std::thread reader;
    try {
        reader = std::thread(read_progress_stream, std::ref(*child), std::ref(state));
    } catch (const std::system_error& error) {
        // Without a reader the job cannot be followed: end it.
        child.reset();
        remove_part(plan);
        std::string message = std::string("Error starting the progress reader: ") + error.what();
        spdlog::error(message);
        return fail(message);
    }
    read_total_duration(child->stderr_fd(), state);
    // The tool's later status lines are never read; it ignores the broken pipe.
    child->close_stderr();
    reader.join();
    int exit_status = child->wait();
    bool cancelled = options.scope != nullptr && options.scope->cancelled();
    if (cancelled || exit_status != 0) {
        remove_part(plan);
        return fail(cancelled ? kCancelledMessage : "ffmpeg command failed");
    }

    std::string reported = plan.written;
    if (plan.kind == OutputKind::one_file) {
        int64_t total = 0;
        {
            std::lock_guard lock(state.total_mutex);
            total = state.total;
        }
        auto expected = options.expected_seconds;
        if (!expected && options.length_from_arguments)
            expected = expected_output_seconds(args, total);
        Status whole = check_output(tool, plan.written, expected, options.scope);
        if (!whole) {
            remove_part(plan);
            if (was_cancelled(whole)) return whole;
            spdlog::error("ffmpeg output {} is not whole: {}", plan.wanted, whole.error());
            return fail("ffmpeg output is not whole: " + whole.error());
        }
    }
    // From here on the job is done: a late cancel no longer undoes it.
    if (options.scope != nullptr && !options.scope->finish()) {
        remove_part(plan);
        return fail(kCancelledMessage);
    }
    if (plan.kind == OutputKind::one_file) {
        auto claimed = claim_free_name(plan.written, plan.wanted);
        if (!claimed) {
            remove_part(plan);
            return fail("ffmpeg output could not be named " + plan.wanted + ": " + claimed.error());
        }
        reported = *claimed;
    }
    std::lock_guard lock(state.callback_mutex);
    state.callback(success_message(task_id, reported));
    return done();
}
