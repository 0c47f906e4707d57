/*
 * Recognises pictures by suffix alone and reads their size through stb_image, whose implementation
 * is compiled here as static functions and so adds no symbols for other sources to clash with. The
 * two checks are independent: a file may pass one and fail the other.
 */
#include "media/images.h"

#include <iostream>

#include "app/diagnostics.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

bool is_image_file(const std::string& path) {
    for (const char* suffix : {".png", ".jpg", ".jpeg", ".gif", ".bmp"})
        if (path.ends_with(suffix)) return true;
    return false;
}

ImageSize get_image_dimensions(const std::string& path) {
    int width = 0;
    int height = 0;
    int components = 0;
    // Only the header is read; the pixels are never decoded.
    if (stbi_info(path.c_str(), &width, &height, &components) == 0) {
        print_out(std::string("  - Err       : ") + stbi_failure_reason());
        return {};
    }
    return {width, height};
}
