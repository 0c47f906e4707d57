#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace {

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

namespace {

// The program as execve takes it: a name without "/" is looked up on PATH,
// before the child starts, so it only makes system calls.
std::string resolve_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    for (;;) {
        size_t colon = folders.find(':', begin);
        std::string folder = folders.substr(begin, colon - begin);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (colon == std::string::npos) return program;
        begin = colon + 1;
    }
}

// The program's environment with the extra entries whose names it lacks,
// built before the child starts.
std::vector<char*> child_environment(const std::vector<std::string>& extra) {
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
    for (const auto& entry : extra) {
        std::string name = entry.substr(0, entry.find('=') + 1);
        if (!getenv(name.substr(0, name.size() - 1).c_str()))
            envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    return envp;
}

// Puts back the default action of every signal this process handles. The
// child arrives with all signals blocked: until its exec it runs in the
// parent's memory, where a handler of the parent must not run.
void default_signal_actions() {
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action {};
        if (sigaction(signal, nullptr, &action) != 0) continue;
        if (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = SIG_DFL;
        sigaction(signal, &action, nullptr);
    }
}

// Runs in the vforked child: only system calls until the exec, nothing
// written to memory the parent will read (the errno it sets is the waiting
// thread's own). On failure the errno goes up the report pipe and the child
// ends.
[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp,
                             const SpawnOptions& options, pid_t parent, int out_write,
                             int err_write, int report) {
    auto give_up = [report]() {
        int error = errno;
        while (write(report, &error, sizeof error) < 0 && errno == EINTR) {
        }
        _exit(127);
    };
    default_signal_actions();
    // A group of its own: ending the job ends whatever the tool started too.
    if (setpgid(0, 0) != 0) give_up();
    // The tool ends with the program, even when the program is killed. The
    // signal follows the thread that forked; that thread waits for its child.
    if (options.ends_with_starting_thread) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up();
        if (getppid() != parent) _exit(127);  // the program ended before the line above
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options.inherit_stdin) {
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in < 0 || dup2(null_in, 0) < 0) give_up();
    }
    int null_out = -1;
    if (!options.capture_stdout || !options.capture_stderr) {
        null_out = open("/dev/null", O_WRONLY);
        if (null_out < 0) give_up();
    }
    if (dup2(options.capture_stdout ? out_write : null_out, 1) < 0) give_up();
    if (dup2(options.capture_stderr ? err_write : null_out, 2) < 0) give_up();
    if (options.working_directory && chdir(options.working_directory->c_str()) != 0) give_up();
    execve(program, argv, envp);
    give_up();
    _exit(127);
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const SpawnOptions& options, std::string& error) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int report_pipe[2] = {-1, -1};
    auto close_all = [&]() {
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1], &report_pipe[0],
                        &report_pipe[1]})
            close_fd(*fd);
    };
    if ((options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (options.capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0) ||
        pipe2(report_pipe, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close_all();
        return nullptr;
    }

    std::string resolved = resolve_program(program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    std::vector<char*> envp = child_environment(options.extra_environment);

    // vfork rather than fork: the child borrows this process's memory until
    // its exec, instead of a copy of its page tables with every page made
    // copy-on-write, which in the window's large process stalls the other
    // threads (the page's first frame, for one) for every tool started.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t parent = getpid();
    pid_t pid = vfork();
    if (pid == 0)
        exec_child(resolved.c_str(), argv.data(), envp.data(), options, parent, out_pipe[1],
                   err_pipe[1], report_pipe[1]);
    int vfork_error = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        error = std::strerror(vfork_error);
        close_all();
        return nullptr;
    }
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    close_fd(report_pipe[1]);
    // The report pipe closes on exec; anything read from it is the child's errno.
    int child_error = 0;
    ssize_t got = 0;
    while ((got = read(report_pipe[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
    }
    close_fd(report_pipe[0]);
    if (got > 0) {
        error = std::strerror(child_error);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        close_all();
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess);
    child->pid_ = pid;
    // A handle on exactly this child (its pid cannot be reused before it is
    // reaped), readable once it has ended: a wait with a deadline polls it.
    child->pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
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
    close_fd(pidfd_);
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
    using Clock = std::chrono::steady_clock;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (reaped_) return true;
        }
        siginfo_t info{};
        int looked = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
        if (looked == 0 && info.si_pid == pid_) return true;
        // Nothing left to wait for (reaped meanwhile): it has ended, and its
        // handle stays readable, so polling it again would spin.
        if (looked != 0 && errno == ECHILD) return true;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        if (pidfd_ < 0) {
            // No process handle (an old kernel): look again a little later.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(left, std::chrono::milliseconds(10)));
            continue;
        }
        // A child that closed its streams is usually in the middle of ending:
        // woken the moment it has, rather than after a fixed nap.
        pollfd ended{pidfd_, POLLIN, 0};
        int wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 1000 * 60));
        if (poll(&ended, 1, wait_ms) < 0 && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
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

bool read_streams(ChildProcess& child, const std::function<void(std::string_view)>& on_stdout,
                  const std::function<void(std::string_view)>& on_stderr,
                  std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    const bool limited = deadline != Clock::time_point::max();
    pollfd fds[2] = {{child.stderr_fd(), POLLIN, 0}, {child.stdout_fd(), POLLIN, 0}};
    const std::function<void(std::string_view)>* sinks[2] = {&on_stderr, &on_stdout};
    char buffer[8192];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        int wait_ms = -1;
        if (limited) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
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
                (*sinks[i])(std::string_view(buffer, static_cast<size_t>(n)));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;  // poll ignores negative descriptors
            }
        }
    }
    return true;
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
    run.timed_out = !read_streams(
        *child, [&](std::string_view text) { run.out.append(text); },
        [&](std::string_view text) { run.err.append(text); }, deadline);
    // A tool that closed its streams but lingers is held to the limit too.
    if (!run.timed_out && time_limit && !child->ended_by(deadline)) run.timed_out = true;
    if (run.timed_out) child->end_group();
    child->close_stdout();
    child->close_stderr();
    run.exit_status = child->wait();
    run.cancelled = options.scope != nullptr && options.scope->cancelled();
    return run;
}
