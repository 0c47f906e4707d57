#include "media/ffmpeg.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/program_dir.h"
#include "app/text.h"
#include "media/free_name.h"
#include "media/probe_parsers.h"
#include "platform/line_reader.h"
#include "platform/process.h"

std::string get_ffmpeg_dir() {
    return get_current_path() + "/ffmpeg";
}

std::string get_ffmpeg() {
    return get_ffmpeg_dir() + "/ffmpeg";
}

ToolLocation installed_tool() {
    return {get_ffmpeg(), get_ffmpeg_dir()};
}

bool get_gpu_support() {
    return gpu_support_of(get_ffmpeg());
}

Result<std::string> get_ffprobe(const std::string& path) {
    return ffprobe_with(get_ffmpeg(), path);
}

Status run_ffmpeg(const std::string& task_id, std::vector<std::string> args,
                  ProgressCallback callback) {
    return run_ffmpeg_with(installed_tool(), task_id, std::move(args), std::move(callback));
}

bool gpu_support_of(const std::string& program) {
    CapturedRun listing = run_captured(program, {"-hide_banner", "-codecs"});
    if (!listing.started || to_utf8_lossy(listing.out).find("h264_nvenc") == std::string::npos)
        return false;
    // The list names every encoder compiled in, with or without a device to run
    // it; only opening the encoder on one frame tells.
    CapturedRun encode = run_captured(program, {"-hide_banner", "-loglevel", "error", "-f", "lavfi",
                                                "-i", "color=c=black:s=256x256:r=25", "-frames:v",
                                                "1", "-c:v", "h264_nvenc", "-f", "null", "-"});
    return encode.started && encode.exit_status == 0;
}

Result<std::string> ffprobe_with(const std::string& program, const std::string& path) {
    CapturedRun run = run_captured(program, {"-hide_banner", "-i", path});
    if (!run.started) return fail("Failed to execute ffmpeg command: " + run.error);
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
void read_progress_stream(int fd, RunState& state) {
    for_each_line(fd, "stdout", [&](const std::string& line) {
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
    close(fd);
}

// Reads the error stream only up to the input's duration line.
void read_total_duration(int fd, RunState& state) {
    for_each_line(fd, "stderr", [&](const std::string& line) {
        if (line.find("Duration") == std::string::npos) return true;
        std::lock_guard lock(state.total_mutex);
        state.total = parse_time_to_sec(line);
        return false;
    });
}

// Moves the output (the last argument) to a free name when one is taken.
// Relative names are seen from the run's working directory, as the tool sees them.
void avoid_overwriting(std::string& output, const std::string& working_directory) {
    std::string prefix = output.starts_with('/') ? "" : working_directory + "/";
    output = first_free_path(prefix + output).substr(prefix.size());
}

}  // namespace

Status run_ffmpeg_with(const ToolLocation& tool, const std::string& task_id,
                       std::vector<std::string> args, ProgressCallback callback) {
    if (args.empty()) {
        spdlog::error("No arguments provided");
        return fail("No arguments provided");
    }
    avoid_overwriting(args.back(), tool.directory);
    const std::string output_path = args.back();
    std::cout << "ffmpeg:" << tool.program << std::endl;

    args.push_back("-progress");
    args.push_back("pipe:1");
    SpawnOptions options;
    options.working_directory = tool.directory;
    std::string spawn_error;
    auto child = spawn_process(tool.program, args, options, spawn_error);
    if (!child) {
        std::string message = "Error spawning ffmpeg: " + spawn_error;
        spdlog::error(message);
        return fail(message);
    }

    RunState state;
    state.task_id = task_id;
    state.callback = std::move(callback);
    std::thread reader;
    try {
        reader = std::thread(read_progress_stream, child->stdout_fd, std::ref(state));
    } catch (const std::system_error& error) {
        // Without a reader the job cannot be followed; let it end unread.
        close(child->stdout_fd);
        close(child->stderr_fd);
        wait_process(child->pid);
        std::string message = std::string("Error starting the progress reader: ") + error.what();
        spdlog::error(message);
        return fail(message);
    }
    read_total_duration(child->stderr_fd, state);
    // The tool's later status lines are never read; it ignores the broken pipe.
    close(child->stderr_fd);
    reader.join();
    int exit_status = wait_process(child->pid);
    if (exit_status != 0) return fail("ffmpeg command failed");
    std::lock_guard lock(state.callback_mutex);
    state.callback(success_message(task_id, output_path));
    return done();
}
