// Output names that never replace an existing file.
#pragma once

#include <string>

// The path with " (n)" added before the file name's extension.
std::string numbered_path(const std::string& path, int n);

// The path itself when nothing is there yet, else the first free name made by
// adding " (2)", " (3)" ... before the file name's extension.
std::string first_free_path(const std::string& path);
