// Replacing the contents of a user's file without ever leaving it half written.
#pragma once

#include <string>

// Writes text to path through a temporary file in the folder of the file that
// path finally names (a symbolic link is followed and stays a link), so readers
// see either the old or the new contents. A file the user may not write is
// refused and kept; the old file's mode is kept. Returns an error text, empty on
// success; nothing temporary is left behind on failure.
std::string write_file_atomically(const std::string& path, const std::string& text);

// The file a path finally names: symbolic links followed, even when the last
// one points at a file that does not exist yet. Empty when the links loop.
std::string final_link_target(const std::string& path);
