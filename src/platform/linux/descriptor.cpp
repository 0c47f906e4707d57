/*
 * Each opening function passes the system's return value, -1 included, straight to a holder, so a
 * failure arrives as an invalid holder with errno still set.
 */
#include "platform/descriptor.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test a self-move would close the descriptor and keep its dead number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Descriptor Descriptor::create_unique(std::string& pattern, size_t suffix_length) {
    return Descriptor(mkostemps(pattern.data(), static_cast<int>(suffix_length), O_CLOEXEC));
}

bool Descriptor::write_all(std::string_view data) const {
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so one is supplied here.
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

Descriptor open_for_writing(const std::string& path, unsigned mode, bool follow_link) {
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
    return Descriptor(::open(path.c_str(), flags, static_cast<mode_t>(mode)));
}

Descriptor create_new_file(const std::string& path, unsigned mode) {
    return Descriptor(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode)));
}

bool Descriptor::close() {
    // release() empties the holder first, so the destructor cannot close the number again, even
    // after a failed close.
    return ::close(release()) == 0;
}
