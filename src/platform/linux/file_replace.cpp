#include "platform/file_replace.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/descriptor.h"

namespace {

std::string error_text(int code) {
    return std::strerror(code);
}

std::string parent_folder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A write past the process's file-size limit raises SIGXFSZ, which ends the
// program before it could remove its temporary file: refuse such a write first.
bool exceeds_file_size_limit(size_t size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
    return size > limit.rlim_cur;
}

mode_t creation_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Without a writable folder the file itself is rewritten in place, as a user
// with write access to it alone would expect.
std::string write_in_place(const std::string& target, const std::string& text) {
    Descriptor file(open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!file.valid() || !file.write_all(text) || !file.close()) return error_text(errno);
    return "";
}

}  // namespace

std::string final_link_target(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        char buffer[PATH_MAX];
        ssize_t length = readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (length < 0) return current;
        std::string link(buffer, static_cast<size_t>(length));
        current = link.front() == '/' ? link : parent_folder(current) + "/" + link;
    }
    return "";
}

std::string write_file_atomically(const std::string& path, const std::string& text) {
    std::string target = final_link_target(path);
    if (target.empty()) return error_text(ELOOP);
    if (exceeds_file_size_limit(text.size())) return error_text(EFBIG);

    // The rename below needs only the folder's permission; the file's own
    // decides whether the user may change it.
    struct stat old {};
    bool exists = stat(target.c_str(), &old) == 0;
    if (exists) {
        if (!Descriptor(open(target.c_str(), O_WRONLY | O_CLOEXEC)).valid())
            return error_text(errno);
        if (!S_ISREG(old.st_mode)) return write_in_place(target, text);
    }

    std::string temp = target + ".XXXXXX";
    Descriptor file = Descriptor::create_unique(temp);
    if (!file.valid()) {
        int error = errno;
        if (exists && (error == EACCES || error == EPERM)) return write_in_place(target, text);
        return error_text(error);
    }
    if (exists) {
        // Root saving someone's file leaves it theirs; others cannot change
        // the owner, and for their own files need not.
        if (old.st_uid != geteuid() || old.st_gid != getegid()) {
            int ignored = fchown(file.get(), old.st_uid, old.st_gid);
            (void)ignored;
        }
        fchmod(file.get(), old.st_mode & 07777);
    } else {
        fchmod(file.get(), creation_mode());
    }
    if (!file.write_all(text) || fsync(file.get()) != 0 || !file.close() ||
        rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        unlink(temp.c_str());
        return error_text(error);
    }
    return "";
}
