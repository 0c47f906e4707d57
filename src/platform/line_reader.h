// Line-by-line reading of a pipe.
#pragma once

#include <string>

class LineReader {
  public:
    enum class Status { line, end, error };

    // Does not own fd; the caller closes it.
    explicit LineReader(int fd) : fd_(fd) {}

    // A line feed ends a line and a carriage return before it is dropped; a
    // last line without a line feed still counts.
    Status next(std::string& line);

  private:
    int fd_;
    char buffer_[8192];
    size_t begin_ = 0;
    size_t end_ = 0;
    bool at_end_ = false;
};
