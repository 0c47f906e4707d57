#include "platform/work_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "app/text.h"
#include "platform/folders.h"

namespace {

const std::string kWorkLead = ".vt-";

std::string random_letters(size_t count) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letters[pick(random)];
    return text;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string name_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where this process lists its work paths; empty when there is no state folder.
std::string lists_folder() {
    std::string state = user_state_folder();
    return state.empty() ? "" : state + "/videotools/work";
}

// The name every work path of process pid starts with.
std::string work_lead(int pid) {
    return kWorkLead + std::to_string(pid) + "-";
}

// Removes a work path that the ended process pid listed, if it still is one
// of its names and the user's own: a list line naming anything else (a list
// written over by hand) is passed over. Links are removed, never followed.
// Quiet: this runs at start, before the log is set up, when standard output
// may carry the command-line mode's event lines.
void remove_leftover(const std::string& path, int pid) {
    if (!name_of(path).starts_with(work_lead(pid))) return;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || info.st_uid != getuid()) return;
    std::error_code ignored;
    if (S_ISDIR(info.st_mode))
        std::filesystem::remove_all(path, ignored);
    else
        std::filesystem::remove(path, ignored);
}

// A pid written in decimal (at most nine digits), or 0.
int pid_of(std::string_view digits) {
    auto value = digits.size() <= 9 ? parse_unsigned(digits) : std::nullopt;
    return value ? static_cast<int>(*value) : 0;
}

}  // namespace

std::string work_path(const std::string& folder, const std::string& suffix) {
    return join(folder, work_lead(getpid()) + random_letters(8) + suffix);
}

bool process_ended(int pid) {
    return pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

void note_work_path(const std::string& path) {
    std::string folder = lists_folder();
    if (folder.empty() || !make_folders(folder)) return;
    std::string list = folder + "/" + std::to_string(getpid()) + ".list";
    int fd = open(list.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    // In full: the next start runs from another folder. One write per line:
    // lines of several threads never interleave.
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    std::string line = (error ? path : full.string()) + "\n";
    // A line that cannot be written only means a crash would leave the path.
    [[maybe_unused]] ssize_t written = write(fd, line.data(), line.size());
    close(fd);
}

void remove_listed_leftovers(bool at_start) {
    std::string folder = lists_folder();
    if (folder.empty()) return;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (!name.ends_with(".list")) continue;
        int pid = pid_of(std::string_view(name).substr(0, name.size() - 5));
        if (pid == 0) continue;
        bool ended = process_ended(pid) || (at_start && pid == getpid());
        if (!ended) continue;
        std::ifstream list(entry.path());
        std::string path;
        while (std::getline(list, path))
            if (!path.empty()) remove_leftover(path, pid);
        std::filesystem::remove(entry.path(), error);
    }
}

int move_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the no-replace rename: a hard link fails on a
    // taken name just as atomically.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
}

WorkFile::WorkFile(std::string path) : path_(std::move(path)) {
    note_work_path(path_);
}

WorkFile::~WorkFile() {
    if (!path_.empty()) std::remove(path_.c_str());
}

WorkFile::WorkFile(WorkFile&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
}

WorkFile& WorkFile::operator=(WorkFile&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) std::remove(path_.c_str());
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

Result<std::unique_ptr<WorkFolder>> WorkFolder::create(const std::string& parent,
                                                       const std::string& suffix) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = work_path(parent, suffix);
        // Noted before it exists: a kill right after the mkdir still leaves it listed.
        note_work_path(path);
        if (mkdir(path.c_str(), 0700) == 0)
            return std::unique_ptr<WorkFolder>(new WorkFolder(std::move(path)));
        if (errno != EEXIST) return fail(std::strerror(errno));
    }
    return fail(std::strerror(EEXIST));
}

WorkFolder::~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
