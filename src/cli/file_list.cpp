/*
 * Reads a list of names from a descriptor, one a line, while watching a second descriptor that
 * ends the reading. Each chunk is cut at line feeds; the unfinished tail stays in line until later
 * chunks complete it, and take_line checks and stores each finished line. Names stored before a
 * fault stay in the caller's vector.
 */
#include "cli/file_list.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Takes one line into the list; a fault when it breaks a bound.
ListFault take_line(std::string& line, std::vector<std::string>& names) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return ListFault::none;
    if (line.size() > kMaxNameBytes) return ListFault::name_too_long;
    if (line.find('\0') != std::string::npos) return ListFault::nul_byte;
    // Names already in the vector on entry count towards the bound too.
    if (names.size() >= kMaxListedFiles) return ListFault::too_many;
    names.push_back(std::move(line));
    line.clear();
    return ListFault::none;
}

}  // namespace

ListReading read_file_list(int fd, int stop_fd, std::vector<std::string>& names) {
    ListReading reading;
    std::string line;
    char buffer[65536];
    for (;;) {
        pollfd watched[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return {ListFault::unreadable, std::strerror(errno), reading.line + 1};
        }
        // Looked at before the input, so a stop wins even when more data is waiting.
        if (watched[1].revents != 0) return {ListFault::stopped, "", reading.line + 1};
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return {ListFault::unreadable, std::strerror(errno), reading.line + 1};
        if (n == 0) break;
        for (const char* at = buffer; at < buffer + n;) {
            const char* end = static_cast<const char*>(std::memchr(at, '\n', buffer + n - at));
            // The one extra byte allowed below leaves room for a "\r"; checking before the line
            // ends keeps a line without a line feed from growing without limit.
            line.append(at, end == nullptr ? buffer + n : end);
            // A line may end in "\r", which is not part of the name.
            if (line.size() > kMaxNameBytes + 1)
                return {ListFault::name_too_long, "", reading.line + 1};
            if (end == nullptr) break;
            ++reading.line;
            if (ListFault fault = take_line(line, names); fault != ListFault::none)
                return {fault, "", reading.line};
            at = end + 1;
        }
    }
    // The last line may lack its line feed.
    if (!line.empty()) {
        ++reading.line;
        if (ListFault fault = take_line(line, names); fault != ListFault::none)
            return {fault, "", reading.line};
    }
    return reading;
}
