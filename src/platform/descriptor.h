// An owned file descriptor: closed when its holder ends, written in full.
#pragma once

#include <string>
#include <string_view>

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    // A new file made under a free name: pattern ends in "XXXXXX" followed by
    // suffix_length more characters, and the Xs are replaced by the name taken
    // (mode 0600, never an existing file). Invalid on failure, errno telling why.
    static Descriptor create_unique(std::string& pattern, size_t suffix_length = 0);

    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // Hands the descriptor over; this holder no longer closes it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Writes all of data, going on after short writes and interruptions.
    // False on an error, which errno then tells (ENOSPC when nothing more
    // could be written).
    bool write_all(std::string_view data) const;
    // Closes now, for callers that must know the data reached the file
    // (a close can report a failed write). False with errno set on failure;
    // the descriptor is gone either way.
    bool close();

  private:
    int fd_;
};

// Opens path for writing, creating it (mode before the umask) or emptying it.
// With follow_link false a symbolic link at path is refused, never followed.
// Invalid on failure, errno telling why.
Descriptor open_for_writing(const std::string& path, unsigned mode = 0666, bool follow_link = true);
// Creates a new file at path for writing; fails (EEXIST) when anything is there.
Descriptor create_new_file(const std::string& path, unsigned mode);
