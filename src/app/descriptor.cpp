/*
 * Closes an owned descriptor on destruction or reassignment and writes whole buffers to it. A
 * negative number means that nothing is held.
 */
#include "app/descriptor.h"

#include <unistd.h>

#include <cerrno>

Descriptor::~Descriptor() {
    if (fd_ >= 0) close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and keep its number.
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.release();
    }
    return *this;
}

bool Descriptor::write_all(std::string_view data) const {
    while (!data.empty()) {
        ssize_t n = write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 sets no errno, so one is supplied for the caller.
            if (n == 0) errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}
