// Lists of file names read from standard input or a file, one name a line,
// each name taken as the bytes it is. Lists are bounded, so that an endless
// input (yes(1), /dev/zero) is refused at once instead of filling memory,
// and reading stops when the run is told to stop.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/result.h"

inline constexpr size_t kMaxListedFiles = 100000;
inline constexpr size_t kMaxNameBytes = 4096;  // the system's longest path

enum class ListFault { none, unreadable, too_many, name_too_long, nul_byte, stopped };

struct ListReading {
    ListFault fault = ListFault::none;
    std::string error;  // what the system said, for unreadable
    size_t line = 0;    // the line at fault, counted from 1
};

// Appends the names of the list on fd to names (a carriage return before the
// line feed is dropped, empty lines are skipped) until its end, the bound of
// kMaxListedFiles names in all, or stop_fd turning readable.
ListReading read_file_list(int fd, int stop_fd, std::vector<std::string>& names);
