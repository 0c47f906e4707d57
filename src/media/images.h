// Picture files: recognising them by name and reading their size.
#pragma once

#include <cstdint>
#include <string>

// True when the path ends in .png, .jpg, .jpeg, .gif or .bmp (case-sensitive).
bool is_image_file(const std::string& path);

struct ImageSize {
    int64_t width = 0;
    int64_t height = 0;
};

// Width and height from the file's header; 0 and 0 (and a line on standard
// output) when it cannot be opened or its format is not recognised.
ImageSize get_image_dimensions(const std::string& path);
