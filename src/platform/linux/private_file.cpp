/*
 * Writes content to a new, uniquely named file in a folder that only this user can enter, and
 * returns its path. Each call first checks that folder, then clears out old files with the same
 * prefix. A written file is left in place, so it stays until a later call with its prefix finds it
 * over an hour old; one whose writing failed is removed at once.
 */
#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/descriptor.h"

namespace fs = std::filesystem;

namespace {

constexpr auto kKeepFor = std::chrono::hours(1);

// Call it directly after the failing call, while errno still holds the reason.
std::string system_error(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// The per-user folder inside the temporary folder: made 0700 when missing,
// and refused when it is a link, someone else's, or open to others, since
// the temporary folder is shared by every user of the machine.
Result<std::string> private_folder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string folder = (base / ("videotools-" + std::to_string(getuid()))).string();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(system_error("cannot create " + folder));
    }
    struct stat info {};
    // lstat rather than stat, so that a link is seen as a link and fails the folder test below.
    if (lstat(folder.c_str(), &info) != 0) return fail(system_error("cannot inspect " + folder));
    // 077 covers every group and other bit: mode 0700 passes, while 0750 leaves 050 and is
    // refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
        return fail("the temporary folder " + folder + " is not private to this user");
    }
    return folder;
}

void remove_old_files(const std::string& folder, const std::string& prefix) {
    std::error_code error;
    auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || !entry.is_regular_file(error)) continue;
        auto written = entry.last_write_time(error);
        // Clearing out is best effort: a file whose time cannot be read is skipped, and a failed
        // removal does not stop the new file.
        if (!error && now - written > kKeepFor) fs::remove(entry.path(), error);
    }
}

}  // namespace

Result<std::string> write_private_temp_file(const std::string& prefix, const std::string& suffix,
                                            const std::string& content) {
    auto folder = private_folder();
    if (!folder) return fail(folder.error());
    remove_old_files(*folder, prefix);

    std::string pattern = *folder + "/" + prefix + "XXXXXX" + suffix;
    std::string path = pattern;
    Descriptor file = Descriptor::create_unique(path, suffix.size());
    if (!file.valid()) return fail(system_error("cannot create a file in " + *folder));
    if (!file.write_all(content) || !file.close()) {
        // The message is built before unlink, which could overwrite errno.
        std::string why = system_error("cannot write " + path);
        unlink(path.c_str());
        return fail(why);
    }
    return path;
}
