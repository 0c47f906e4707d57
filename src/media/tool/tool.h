// The encoder tool as the media functions receive it: where it is, where its
// jobs run, and the bound on the short runs started beside the user's jobs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/result.h"
#include "platform/file_checks.h"
#include "platform/process.h"

// Bounds how many short tool runs (probes, stills, intermediates) run at once;
// a queue of them never holds up anything else.
class RunLimit {
  public:
    // Two per processor the process may use.
    RunLimit();
    explicit RunLimit(size_t most) : most_(most) {}
    RunLimit(const RunLimit&) = delete;
    RunLimit& operator=(const RunLimit&) = delete;

    size_t most() const { return most_; }

    // Held while one run goes on.
    class Permit {
      public:
        explicit Permit(RunLimit* limit);
        ~Permit();
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;

      private:
        RunLimit* limit_;
    };

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    size_t most_;
    size_t running_ = 0;
};

struct Tool {
    std::string program;             // absolute path of the tool
    std::string directory;           // absolute; working directory of progress runs
    RunLimit* short_runs = nullptr;  // unbounded when null
};

// The program directory + "/ffmpeg/ffmpeg"; existence is not checked.
std::string get_ffmpeg();
// The program directory + "/ffmpeg": working directory of progress runs.
std::string get_ffmpeg_dir();

// The one locator of the tool: the installed tool (program directory + "/ffmpeg/ffmpeg"), both
// paths written out in full so a later change of folder cannot redirect them.
Tool installed_tool(RunLimit* short_runs = nullptr);

// Time limits of the short runs: a description or a still of a healthy file
// takes well under a second, a stream copy about as long as reading the file.
inline constexpr std::chrono::seconds kProbeTimeLimit{60};
inline constexpr std::chrono::minutes kIntermediateTimeLimit{60};

// One short run, counted against the tool's bound and ended at the time limit.
CapturedRun run_short(const Tool& tool, const std::vector<std::string>& args,
                      const SpawnOptions& options, std::chrono::milliseconds time_limit);

// One step of a job already under way (an intermediate, a check of its
// result): it never waits behind the bound on probes, and ends after the
// intermediate limit.
CapturedRun run_job_step(const Tool& tool, const std::vector<std::string>& args,
                         const SpawnOptions& options);

// A path as a tool argument: absolute paths as they are, others behind "./"
// so that a name like "-y" can never read as an option.
std::string path_argument(const std::string& path);

// The protocol an input names ("file", "pipe", "concat", "http", ...), as the
// tool reads a scheme before ":" or ","; nullopt for a plain path.
std::optional<std::string> input_protocol(const std::string& input);

// Whether the tool may read this input: a plain path or "file:" followed by
// one, naming no FIFO, socket, device or folder. Every other protocol is
// refused: it would read something else than a file, or never end.
Status check_input_is_file(const std::string& input);
