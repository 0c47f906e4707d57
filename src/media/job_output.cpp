#include "media/job_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <regex>

#include "media/free_name.h"
#include "media/path_parts.h"

namespace {

// The printf-style number field that the tool fills in, e.g. "%3d" or "%03d".
const std::regex number_field("%0?[0-9]*d");

// True when some file in the folder is a piece of prefix<digits>suffix.
bool any_piece_exists(const std::string& folder, const std::string& prefix,
                      const std::string& suffix) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.empty() ? "." : folder.c_str()),
                                                closedir);
    if (!listing) return false;
    while (dirent* entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        std::string middle =
            name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (middle.find_first_not_of("0123456789") == std::string::npos) return true;
    }
    return false;
}

std::string random_letters(size_t count) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
    std::string text;
    for (size_t i = 0; i < count; ++i) text += letters[pick(random)];
    return text;
}

// Moves from to to unless something is at to. EEXIST when taken.
int move_no_replace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the no-replace rename: a hard link fails on a
    // taken name just as atomically.
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
}

}  // namespace

OutputKind output_kind(const std::string& output) {
    if (output == "-" || output.starts_with("pipe:") || output.find("://") != std::string::npos ||
        output.starts_with("/dev/"))
        return OutputKind::other;
    if (std::regex_search(file_name_of(output), number_field)) return OutputKind::pattern;
    return OutputKind::one_file;
}

std::string free_pattern(const std::string& pattern) {
    std::string folder = parent_of(pattern);
    std::string name = file_name_of(pattern);
    std::smatch field;
    if (!std::regex_search(name, field, number_field)) return pattern;
    std::string before = field.prefix().str();
    std::string after = field.suffix().str();
    if (!any_piece_exists(folder, before, after)) return pattern;
    // The number goes where a file manager's copy number would: after the
    // source's name, before the piece numbering.
    size_t insert_at = before.rfind("_分割_");
    if (insert_at == std::string::npos) {
        insert_at = before.size();
        while (insert_at > 0 && std::string("_- ").find(before[insert_at - 1]) != std::string::npos)
            --insert_at;
    }
    for (int n = 2;; ++n) {
        std::string prefix =
            before.substr(0, insert_at) + " (" + std::to_string(n) + ")" + before.substr(insert_at);
        if (!any_piece_exists(folder, prefix, after))
            return join_path(folder, prefix + field.str() + after);
    }
}

std::string part_path(const std::string& final_path) {
    std::string extension = extension_of(final_path);
    std::string name = "." + file_stem_of(final_path) + ".part-" + std::to_string(getpid()) + "-" +
                       random_letters(12) + (extension.empty() ? "" : "." + extension);
    return join_path(parent_of(final_path), name);
}

int leftover_pid(const std::string& name, const std::string& lead) {
    if (!name.starts_with(lead)) return 0;
    size_t digits_end = name.find('-', lead.size());
    if (digits_end == std::string::npos) return 0;
    std::string digits = name.substr(lead.size(), digits_end - lead.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(digits);
}

bool process_ended(int pid) {
    return pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_stale_parts(const std::string& final_path) {
    std::string folder = parent_of(final_path);
    std::string lead = "." + file_stem_of(final_path) + ".part-";
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.empty() ? "." : folder.c_str()),
                                                closedir);
    if (!listing) return;
    while (dirent* entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (!name.starts_with(lead)) continue;
        int pid = leftover_pid(name, lead);
        if (pid == 0 || !process_ended(pid)) continue;
        std::string path = join_path(folder, name);
        struct stat info;
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid())
            unlink(path.c_str());
    }
}

Result<std::string> claim_free_name(const std::string& temporary, const std::string& wanted) {
    std::string candidate = wanted;
    for (int n = 2; n < 10000; ++n) {
        int error = move_no_replace(temporary, candidate);
        if (error == 0) return candidate;
        if (error != EEXIST) return fail(std::strerror(error));
        candidate = numbered_path(wanted, n);
    }
    return fail(std::strerror(EEXIST));
}

Result<std::string> reserve_free_path(const std::string& path) {
    std::string candidate = path;
    for (int n = 2; n < 10000; ++n) {
        int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) return fail(std::strerror(errno));
        candidate = numbered_path(path, n);
    }
    return fail(std::strerror(EEXIST));
}
