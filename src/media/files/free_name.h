// Output names that never replace an existing file.
#pragma once

#include <string>

// The path with " (n)" added before the file name's extension.
std::string numbered_path(const std::string& path, int n);
