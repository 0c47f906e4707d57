#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/descriptor.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace

Result<WorkFile> write_private_work_file(const std::string& suffix, const std::string& content) {
    auto folder = private_folder();
    if (!folder) return fail(folder.error());
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Listed before it exists: a kill right after the create still leaves it listed.
        WorkFile work(work_path(*folder, suffix));
        Descriptor file = create_new_file(work.path(), 0600);
        if (!file.valid()) {
            if (errno == EEXIST) {
                work.keep();  // someone else's name
                continue;
            }
            std::string why = system_error("cannot create a file in " + *folder);
            work.keep();
            return fail(why);
        }
        if (!file.write_all(content) || !file.close())
            return fail(system_error("cannot write " + work.path()));
        return work;
    }
    return fail("cannot create a file in " + *folder + ": every name tried is taken");
}
