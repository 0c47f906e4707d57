// An owned file descriptor, closed when its holder ends.
#pragma once

#include <string_view>

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Hands the descriptor over; this holder no longer closes it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Writes all of data, going on after short writes and interruptions.
    // False on an error, which errno then tells.
    bool write_all(std::string_view data) const;

  private:
    int fd_;
};
