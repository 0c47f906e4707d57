// Picture files: recognising them by name and reading their size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/result.h"

// True when the path ends in one of the picture extensions (media_types.h), as
// written: lower case.
bool is_image_file(const std::string& path);

struct ImageSize {
    int64_t width = 0;
    int64_t height = 0;
};

// Width and height from the file's header; 0 and 0 (and a line on standard
// output) when it cannot be opened or its format is not recognised.
ImageSize get_image_dimensions(const std::string& path);

// The largest picture a watermark may be, on either side: the tool holds it
// decoded and blends it into every frame, and even describing it decodes it.
inline constexpr int kMostWatermarkSide = 8192;

// Fails, with the reason in Chinese, for a file whose header is no picture's
// or tells a picture larger than kMostWatermarkSide on a side. Nothing is decoded.
Status check_picture_size(const std::string& path);

// As check_picture_size, and the pixels must decode too.
Status check_watermark_picture(const std::string& path);

// The mean brightness, 0 (black) to 255, of a picture held in memory (a
// still's JPEG); nullopt when it does not decode.
std::optional<double> mean_brightness(const std::string& bytes);
