#include "platform/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/descriptor.h"

Result<std::string> read_small_file(const std::string& path, size_t largest) {
    Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        const int error = errno;
        return Failure{
            std::strerror(error), {}, error == ENOENT ? FailureKind::missing : FailureKind::failed};
    }
    const int fd = file.get();
    struct stat info;
    if (fstat(fd, &info) != 0) return fail(std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    if (static_cast<size_t>(info.st_size) > largest)
        return fail("larger than " + std::to_string(largest) + " bytes");
    // Read at most one byte more than allowed: a file that grows meanwhile is
    // still refused instead of read without end. The buffer starts at the
    // file's size, not at the bound, which may be far larger.
    std::string text(std::min(largest, static_cast<size_t>(info.st_size)) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == text.size()) {
            if (text.size() > largest) break;
            text.resize(std::min(largest + 1, 2 * text.size()));
        }
        ssize_t n = read(fd, text.data() + filled, text.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(std::strerror(errno));
        if (n == 0) break;
        filled += static_cast<size_t>(n);
    }
    if (filled > largest) return fail("larger than " + std::to_string(largest) + " bytes");
    text.resize(filled);
    return text;
}
