// The file types the program takes in, by extension: one table for the file
// dialogs and the folder scan alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Extensions without the dot, in lower case, in the order the dialogs list them.
const std::vector<std::string>& video_extensions();
const std::vector<std::string>& image_extensions();

// True when the name ends in "." and one of the video (picture) extensions,
// as written: lower case.
bool has_video_extension(std::string_view name);
bool has_image_extension(std::string_view name);
