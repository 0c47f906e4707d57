/*
 * Splits what a descriptor delivers into lines through a fixed buffer, where begin_ and end_ bound
 * the bytes not yet handed out. A line cut by the buffer's edge is gathered in the caller's string
 * over several reads.
 */
#include "platform/line_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

LineReader::Status LineReader::next(std::string& line) {
    line.clear();
    bool have_text = false;
    for (;;) {
        if (begin_ < end_) {
            const char* start = buffer_ + begin_;
            const void* newline = std::memchr(start, '\n', end_ - begin_);
            if (newline != nullptr) {
                size_t length = static_cast<const char*>(newline) - start;
                line.append(start, length);
                begin_ += length + 1;
                // Tested on the gathered line, not the buffer: the "\r" may have arrived with an
                // earlier read.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return Status::line;
            }
            line.append(start, end_ - begin_);
            have_text = true;
        }
        if (at_end_) break;
        // Everything buffered has been handed out: the next read fills the
        // buffer from its start, wherever the last line ended.
        begin_ = end_ = 0;
        ssize_t n = read(fd_, buffer_, sizeof buffer_);
        if (n > 0) {
            end_ = static_cast<size_t>(n);
        } else if (n == 0) {
            at_end_ = true;
        } else if (errno != EINTR) {
            return Status::error;
        }
    }
    // Input without a final newline still yields its last text: "a\nb" gives "a", then "b", then
    // end.
    if (!have_text) return Status::end;
    if (line.back() == '\r') line.pop_back();
    return Status::line;
}
