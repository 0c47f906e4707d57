#include "media/run/ffmpeg.h"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "app/diagnostics.h"
#include "app/line_splitter.h"
#include "app/text.h"
#include "media/files/path_parts.h"
#include "media/probe/probe_parsers.h"
#include "media/run/failure_text.h"
#include "media/run/job_output.h"
#include "media/run/output_check.h"
#include "media/tool/tool_log.h"
#include "platform/process.h"
#include "platform/work_files.h"

namespace {

// What one run's reading of the tool's streams keeps.
struct RunState {
    std::string task_id;
    int64_t total = 0;  // whole seconds; -1 when the duration text was unreadable
    double length = 0;  // seconds the position runs to, when known
    ProgressCallback callback;
    WrittenAmount reported;
    std::chrono::steady_clock::time_point started;  // when the tool was started
};

// Sends the progress message of a finished block, once the total is known.
void report_block(RunState& state, const ProgressBlock& block) {
    if (!block.position) return;
    int64_t current = static_cast<int64_t>(*block.position);
    std::chrono::duration<double> run = std::chrono::steady_clock::now() - state.started;
    if (current > 0 && state.total > 0)
        state.callback(progress_message(state.task_id, current, state.total,
                                        {*block.position, state.length, run.count(), block.speed}));
}

// Turns the progress stream's lines into messages: one per block, sent at
// its end, where the tool's speed has come too. A line that is not UTF-8
// ends the following (the rest of the stream is still read, so the tool
// never blocks on it).
class ProgressReader {
  public:
    explicit ProgressReader(RunState& state) : state_(state) {}

    void feed(std::string_view text) {
        if (!readable_) return;
        lines_.feed(text, [&](const std::string& line) { take(line); });
    }

    // A stream cut short still reports how far it came.
    void finish() {
        lines_.finish([&](const std::string& line) { take(line); });
        report_block(state_, block_);
    }

  private:
    void take(const std::string& line) {
        if (!readable_) return;
        if (!is_valid_utf8(line)) {
            spdlog::error("Error reading line from ffmpeg stdout");
            readable_ = false;
            return;
        }
        take_progress_line(state_.reported, line);
        if (line.find("out_time") != std::string::npos && state_.total == -1)
            state_.callback(unknown_total_message(state_.task_id));
        if (take_block_line(block_, line)) {
            report_block(state_, block_);
            block_ = {};
        }
    }

    RunState& state_;
    LineSplitter lines_;
    ProgressBlock block_;
    bool readable_ = true;
};

// Where the position of a run will end, in seconds, from the input's duration
// line: the output's expected length (a cut is shorter than its input), else
// the input's length; 0 when neither is known.
double position_length(const std::string& duration_line, const std::vector<std::string>& args,
                       const RunOptions& options) {
    if (options.expected_seconds) return static_cast<double>(*options.expected_seconds);
    std::optional<double> input = duration_seconds(duration_line);
    if (!input) return 0;
    if (!options.length_from_arguments) return *input;
    return expected_output_length(args, *input).value_or(*input);
}

// Takes the error stream's text: the duration line sets the total as soon
// as it comes (a total the caller gave stays), and the rest tells whether the
// output was written whole.
void take_error_text(std::string_view text, RunState& state, ToolLog& log,
                     const std::vector<std::string>& args, const RunOptions& options) {
    const bool had_duration = log.duration_line().has_value();
    log.feed(text);
    if (had_duration || !log.duration_line()) return;
    if (state.total <= 0) state.total = parse_time_to_sec(*log.duration_line());
    if (state.length <= 0) state.length = position_length(*log.duration_line(), args, options);
}

// The output as the tool sees it from its working directory, written in full
// (a pattern's folder in the pattern's own writing).
std::string absolute_output(const std::string& output, OutputKind kind,
                            const std::string& working_directory) {
    if (output.starts_with('/')) return output;
    std::string folder =
        kind == OutputKind::pattern ? pattern_literal(working_directory) : working_directory;
    return join_path(folder, output.starts_with("./") ? output.substr(2) : output);
}

// Whether the argument list already has the tool write its progress to its
// standard output, as the pages' lists do: the runner reads it from there.
bool asks_progress_on_stdout(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-progress" && args[i + 1] == "pipe:1") return true;
    return false;
}

// An input that is not a regular file (a FIFO, a device, a stream through
// some protocol) could block the tool for ever; such a job is refused before
// it starts.
Status check_inputs(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "-i") continue;
        if (Status file = check_input_is_file(args[i + 1]); !file) {
            spdlog::info("input refused, not run: {}", file.error());
            return fail("只能处理普通文件：" + file_name_of(args[i + 1]), file.error());
        }
    }
    return done();
}

// Where the run writes and what it reports. Work files and folders go
// away with the plan unless the result was claimed.
struct OutputPlan {
    OutputKind kind = OutputKind::other;
    std::string wanted;                  // the name asked for, in full
    std::string shown;                   // the same as messages show it
    std::string folder;                  // where the result goes
    std::string written;                 // the name the tool writes
    WorkFile part;                       // a single file's temporary name
    std::unique_ptr<WorkFolder> pieces;  // a numbered pattern's private folder
};

Result<OutputPlan> plan_output(const std::vector<std::string>& args,
                               const std::string& working_directory) {
    OutputPlan plan;
    const std::string& output = args.back();
    plan.kind = output_kind(args);
    if (plan.kind == OutputKind::other) {
        plan.wanted = plan.shown = plan.written = output;
        return plan;
    }
    plan.wanted = absolute_output(output, plan.kind, working_directory);
    if (plan.kind == OutputKind::one_file) {
        plan.shown = plan.wanted;
        plan.folder = parent_of(plan.wanted);
        plan.part = WorkFile(part_path(plan.wanted));
        plan.written = plan.part.path();
        return plan;
    }
    auto pattern = read_pattern(plan.wanted);
    if (!pattern) return fail("分割结果的名称里没有编号", "no number field in " + output);
    plan.shown = pattern->shown();
    plan.folder = pattern->folder;
    // Pieces are made apart, on the same file system, and named together
    // once every one is known to be whole.
    auto pieces = WorkFolder::create(plan.folder, ".pieces");
    if (!pieces) {
        // Told the way the tool tells it, so it reads the same.
        JobFiles files;
        files.output = plan.shown;
        FailureText text = explain_path_failure(plan.folder, pieces.error(), files);
        return fail(text);
    }
    plan.pieces = std::move(*pieces);
    pattern->folder = plan.pieces->path();
    plan.written = pattern->text();
    return plan;
}

// The job's files as the user knows them, with the work names standing
// for them.
JobFiles files_of(const std::vector<std::string>& args, const OutputPlan& plan) {
    JobFiles files = job_files_of(args);
    files.output = plan.shown;
    if (plan.kind == OutputKind::one_file) files.work_paths.emplace_back(plan.written, plan.wanted);
    if (plan.pieces) files.work_paths.emplace_back(plan.pieces->path(), plan.folder);
    return files;
}

// Checks what the tool wrote against what it reported and what was asked.
// Returns the lengths of a pattern's pieces (none for other outputs).
Result<std::vector<double>> check_written(const Tool& tool, const OutputPlan& plan,
                                          const RunOptions& options,
                                          const std::vector<std::string>& args, int64_t total,
                                          const ToolLog& log, const WrittenAmount& reported) {
    if (plan.kind == OutputKind::pattern)
        return check_pieces(tool, pieces_of(plan.written), reported, options.scope,
                            options.streams);
    if (plan.kind != OutputKind::one_file) return std::vector<double>{};
    OutputExpectation expected{options.expected_seconds, log.input_description(), args,
                               options.streams};
    if (!expected.seconds && options.length_from_arguments) {
        expected.seconds = expected_output_seconds(args, total);
        expected.length_from_input = true;
    }
    Status whole = check_output(tool, plan.written, expected, reported, options.scope);
    if (whole && options.verify) whole = options.verify(plan.written);
    if (!whole) return whole.failure();
    return std::vector<double>{};
}

// The claimed pieces with the lengths measured under their work names: the
// claim keeps their numbers, so both lists are in the same order.
std::vector<MadePiece> made_pieces(const std::string& claimed_pattern,
                                   const std::vector<double>& lengths) {
    std::vector<MadePiece> made;
    auto paths = pieces_of(claimed_pattern);
    for (size_t k = 0; k < paths.size(); ++k)
        made.push_back({paths[k], k < lengths.size() ? lengths[k] : 0});
    return made;
}

// Gives the checked result its final name; returns the name it took.
Result<std::string> claim_result(OutputPlan& plan) {
    if (plan.kind == OutputKind::pattern) return claim_piece_set(plan.written, plan.wanted);
    if (plan.kind != OutputKind::one_file) return plan.written;
    auto claimed = claim_free_name(plan.written, plan.wanted);
    if (claimed) plan.part.keep();
    return claimed;
}

}  // namespace

Status run_ffmpeg(const Tool& tool, const std::string& task_id, std::vector<std::string> args,
                  ProgressCallback callback, const RunOptions& options) {
    if (args.empty()) {
        spdlog::error("No arguments provided");
        return fail_as(FailureKind::refused, "没有要执行的处理", "No arguments provided");
    }
    if (auto inputs = check_inputs(args); !inputs) return inputs;
    auto planned = plan_output(args, tool.directory);
    if (!planned) return planned.failure();
    OutputPlan& plan = *planned;
    const JobFiles files = files_of(args, plan);
    args.back() = plan.written;
    print_out("ffmpeg:" + tool.program);

    std::vector<std::string> tool_args = args;
    if (!asks_progress_on_stdout(tool_args)) {
        tool_args.push_back("-progress");
        tool_args.push_back("pipe:1");
    }
    SpawnOptions spawn;
    spawn.working_directory = tool.directory;
    spawn.scope = options.scope;
    std::string spawn_error;
    const auto started = std::chrono::steady_clock::now();
    auto child = ChildProcess::start(tool.program, tool_args, spawn, spawn_error);
    if (!child) {
        spdlog::error("Error spawning ffmpeg: {}", spawn_error);
        return fail("无法启动 ffmpeg", spawn_error);
    }

    RunState state;
    state.task_id = task_id;
    state.started = started;
    state.callback = std::move(callback);
    if (options.known_total && *options.known_total > 0) {
        state.total = *options.known_total;
        state.length = static_cast<double>(options.expected_seconds.value_or(*options.known_total));
    }
    ToolLog log;
    ProgressReader progress(state);
    read_streams(
        *child, [&](std::string_view text) { progress.feed(text); },
        [&](std::string_view text) { take_error_text(text, state, log, args, options); });
    progress.finish();
    log.finish();
    child->close_stdout();
    child->close_stderr();
    int exit_status = child->wait();
    if (options.scope != nullptr && options.scope->cancelled()) return fail_cancelled();
    // Some formats end with status 0 even when the disk filled up under them.
    if (exit_status != 0 || log.write_failure()) {
        FailureText text = explain_tool_failure(log.failure_lines(), files);
        spdlog::error("ffmpeg failed on {}: {} ({})", plan.wanted, text.reason, text.detail);
        return fail(text);
    }

    auto whole = check_written(tool, plan, options, args, state.total, log, state.reported);
    if (!whole) {
        if (whole.cancelled()) return fail_cancelled();
        spdlog::error("ffmpeg output {} is not whole: {}", plan.wanted, whole.error());
        FailureText text = explain_check_failure(whole.error(), files);
        if (text.detail.empty()) text.detail = user_facing_line(whole.detail(), files);
        return fail(text);
    }
    // From here on the job is done: a late cancel no longer undoes it.
    if (options.scope != nullptr &&
        !(options.makes_result ? options.scope->finish() : !options.scope->cancelled()))
        return fail_cancelled();
    auto claimed = claim_result(plan);
    if (!claimed) {
        spdlog::error("ffmpeg output could not be named {}: {}", plan.wanted, claimed.error());
        return fail("无法把结果保存为 " + file_name_of(plan.shown), claimed.error());
    }
    if (plan.kind == OutputKind::pattern && options.pieces_made)
        options.pieces_made(made_pieces(*claimed, *whole));
    if (options.result_named) options.result_named(*claimed);
    state.callback(success_message(task_id, *claimed));
    return done();
}
