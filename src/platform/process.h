// Child processes started directly (never through a shell), each in a process
// group of its own so that ending a job ends everything it started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CancelScope;

struct SpawnOptions {
    std::optional<std::string> working_directory;  // the caller's own when absent
    bool inherit_stdin = false;                    // otherwise standard input is /dev/null
    bool capture_stdout = true;                    // otherwise discarded
    bool capture_stderr = true;                    // otherwise discarded
    CancelScope* scope = nullptr;                  // cancelling it ends the child; none when null
    // The child is killed when the thread that started it ends (and so when
    // the program does). An opener handing a file to an application the
    // user keeps must outlive both.
    bool ends_with_starting_thread = true;
    // "NAME=value" entries the child gets besides the program's environment;
    // a name the environment already holds keeps its value there.
    std::vector<std::string> extra_environment;
};

// A started child. It owns its pipe ends and is waited for exactly once: by
// wait(), or else by the destructor, which ends the child's group first so no
// process outlives its owner.
class ChildProcess {
  public:
    // Starts program with args (argv[0] is the program path); a name without
    // "/" is looked up on PATH. On failure returns null and sets error to the
    // system's description.
    static std::unique_ptr<ChildProcess> start(const std::string& program,
                                               const std::vector<std::string>& args,
                                               const SpawnOptions& options, std::string& error);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Pipe ends, -1 when not captured or already closed.
    int stdout_fd() const { return stdout_fd_; }
    int stderr_fd() const { return stderr_fd_; }
    void close_stdout();
    void close_stderr();

    // Kills the child's whole process group. Safe from any thread at any time;
    // does nothing once the child has been waited for.
    void end_group();

    // Waits until the child has ended or the deadline has passed; true when it
    // has ended (it is not reaped: wait() still gives its status).
    bool ended_by(std::chrono::steady_clock::time_point deadline);

    // Waits for the end; the exit code, or -1 when the child ended by a signal.
    // Later calls give the same answer.
    int wait();

  private:
    ChildProcess() = default;

    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    int stderr_fd_ = -1;
    int pidfd_ = -1;  // the child's process handle, -1 where the kernel gives none
    CancelScope* scope_ = nullptr;
    std::mutex mutex_;  // guards reaped_ against a kill racing the wait
    bool reaped_ = false;
    int exit_status_ = -1;
};

// Children started for one job. Cancelling ends those running and every one
// started later under the scope.
class CancelScope {
  public:
    // False when the job had already passed its point of no return.
    bool cancel();
    bool cancelled() const;
    // The job's point of no return: a later cancel does nothing. False when
    // the job was cancelled first.
    bool finish();

  private:
    friend class ChildProcess;
    // False when the scope is already cancelled (the child is then ended).
    bool adopt(ChildProcess& child);
    void release(ChildProcess& child);

    mutable std::mutex mutex_;
    bool cancelled_ = false;
    bool finished_ = false;
    std::vector<ChildProcess*> children_;
};

struct CapturedRun {
    bool started = false;
    std::string error;  // why it could not be started
    bool timed_out = false;
    bool cancelled = false;
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Reads a child's captured streams in the calling thread until both end,
// handing each piece of text to its stream's sink as it comes: in each round
// the error stream first, so what it says of a run (its length) is known
// before the output it explains. False when the deadline passed first (the
// child is left running).
bool read_streams(
    ChildProcess& child, const std::function<void(std::string_view)>& on_stdout,
    const std::function<void(std::string_view)>& on_stderr,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Runs to the end, reading both streams at once so neither pipe can fill up.
// With a time limit the child's group is killed when the limit passes.
CapturedRun run_captured(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options = {},
                         std::optional<std::chrono::milliseconds> time_limit = std::nullopt);
