// The folder that holds the running executable.
#pragma once

#include <string>

// UTF-8 text without a trailing separator, or "." when the executable's path is
// unknown, has no parent or is not valid UTF-8. Computed afresh on every call.
std::string get_current_path();

// The folder of an executable path by the same rules (exposed for tests).
std::string program_dir_of(const std::string& executable);
