#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

std::optional<SpawnedProcess> spawn_process(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const SpawnOptions& options, std::string& error) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    if ((options.capture_stdout && pipe2(out_pipe, O_CLOEXEC) != 0) ||
        (options.capture_stderr && pipe2(err_pipe, O_CLOEXEC) != 0)) {
        error = std::strerror(errno);
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]}) close_fd(*fd);
        return std::nullopt;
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

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    if (rc != 0) {
        error = std::strerror(rc);
        close_fd(out_pipe[0]);
        close_fd(err_pipe[0]);
        return std::nullopt;
    }
    return SpawnedProcess{pid, out_pipe[0], err_pipe[0]};
}

int wait_process(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CapturedRun run_captured(const std::string& program, const std::vector<std::string>& args,
                         const SpawnOptions& options) {
    CapturedRun run;
    auto child = spawn_process(program, args, options, run.error);
    if (!child) return run;
    run.started = true;

    pollfd fds[2] = {{child->stdout_fd, POLLIN, 0}, {child->stderr_fd, POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    char buffer[8192];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;  // poll ignores negative descriptors
            }
        }
    }
    for (auto& fd : fds) close_fd(fd.fd);
    run.exit_status = wait_process(child->pid);
    return run;
}
