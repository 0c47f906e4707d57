#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const SpawnOptions& options, std::string& error) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if ((options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (options.capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0)) {
        error = std::strerror(errno);
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
        return nullptr;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.inherit_stdin)
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.capture_stdout)
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (options.capture_stderr)
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (options.working_directory)
        posix_spawn_file_actions_addchdir_np(&actions, options.working_directory->c_str());
    // A group of its own: ending the job ends whatever the tool started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (rc != 0) {
        error = std::strerror(rc);
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->pid_ = pid;
    child->stdout_fd_ = out_pipe[0];
    child->stderr_fd_ = err_pipe[0];
    if (options.scope != nullptr) {
        child->scope_ = options.scope;
        options.scope->adopt(*child);
    }
    return child;
}

ChildProcess::~ChildProcess() {
    close_stdout();
    close_stderr();
    end_group();
    wait();
}

void ChildProcess::close_stdout() {
    close_fd(stdout_fd_);
}

void ChildProcess::close_stderr() {
    close_fd(stderr_fd_);
}

void ChildProcess::end_group() {
    std::lock_guard lock(mutex_);
    // Until the child is reaped its pid, and so its group id, cannot be reused.
    if (!reaped_) kill(-pid_, SIGKILL);
}

int ChildProcess::wait() {
    {
        std::lock_guard lock(mutex_);
        if (reaped_) return exit_status_;
    }
    // Wait without reaping, so a concurrent end_group() never signals a
    // recycled pid; reap under the lock.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    CancelScope* scope = nullptr;
    int exit_status = -1;
    {
        std::lock_guard lock(mutex_);
        if (!reaped_) {
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            reaped_ = true;
            std::swap(scope, scope_);
        }
        exit_status = exit_status_;
    }
    // Left outside the child's lock: a cancel holds the scope's lock while it
    // takes each child's, so taking them in the other order could deadlock.
    if (scope != nullptr) scope->release(*this);
    return exit_status;
}

bool ChildProcess::ended_by(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (reaped_) return true;
        }
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid_)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CancelScope::adopt(ChildProcess& child) {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
        child.end_group();
        return false;
    }
    children_.push_back(&child);
    return true;
}

void CancelScope::release(ChildProcess& child) {
    std::lock_guard lock(mutex_);
    children_.erase(std::remove(children_.begin(), children_.end(), &child), children_.end());
}

bool CancelScope::cancel() {
    std::lock_guard lock(mutex_);
    if (finished_) return false;
    cancelled_ = true;
    for (ChildProcess* child : children_) child->end_group();
    return true;
}

bool CancelScope::finish() {
    std::lock_guard lock(mutex_);
    if (!cancelled_) finished_ = true;
    return !cancelled_;
}

bool CancelScope::cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

CapturedRun run_captured(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options,
                         std::optional<std::chrono::milliseconds> time_limit) {
    CapturedRun run;
    auto child = ChildProcess::start(program, args, options, run.error);
    if (!child) return run;
    run.started = true;

    using Clock = std::chrono::steady_clock;
    const auto deadline = time_limit ? Clock::now() + *time_limit : Clock::time_point::max();
    pollfd fds[2] = {{child->stdout_fd(), POLLIN, 0}, {child->stderr_fd(), POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    char buffer[8192];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int wait_ms = -1;
        if (time_limit) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                run.timed_out = true;
                break;
            }
            wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 1000 * 60));
        }
        int ready = poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll ignores negative descriptors
            }
        }
    }
    // A tool that closed its streams but lingers is held to the limit too.
    if (!run.timed_out && time_limit && !child->ended_by(deadline)) run.timed_out = true;
    if (run.timed_out) child->end_group();
    child->close_stdout();
    child->close_stderr();
    run.exit_status = child->wait();
    run.cancelled = options.scope != nullptr && options.scope->cancelled();
    return run;
}
