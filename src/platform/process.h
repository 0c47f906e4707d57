// Child processes started directly (never through a shell).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct SpawnOptions {
    std::optional<std::string> working_directory;  // the caller's own when absent
    bool inherit_stdin = false;                    // otherwise standard input is /dev/null
    bool capture_stdout = true;                    // otherwise discarded
    bool capture_stderr = true;                    // otherwise discarded
};

// A started child. Pipe ends are -1 when not captured; the owner closes them.
struct SpawnedProcess {
    pid_t pid = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
};

// Starts program with args (argv[0] is the program path); a name without "/" is
// looked up on PATH. On failure returns
// nullopt and sets error to the system's description.
std::optional<SpawnedProcess> spawn_process(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const SpawnOptions& options, std::string& error);

// Waits for the child; returns its exit code, or -1 when it ended by a signal.
int wait_process(pid_t pid);

struct CapturedRun {
    bool started = false;
    std::string error;  // why it could not be started
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Runs to the end, reading both streams at once so neither pipe can fill up.
CapturedRun run_captured(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options = {});
