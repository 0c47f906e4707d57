// What is at a path, asked without opening it.
#pragma once

#include <string>

// True when something (a file, a folder, a link even if it dangles) is at path.
bool entry_exists(const std::string& path);

// True when the path names something other than a regular file (a FIFO, a
// socket, a device, a folder). Paths that cannot be examined are not reported:
// whoever opens them says what is wrong.
bool is_special_file(const std::string& path);
