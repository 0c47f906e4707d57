/*
 * Reads picture sizes, checks watermark pictures and measures brightness with stb_image, which is
 * compiled into this file with internal linkage. Both picture checks open the file themselves and
 * share one header check; the watermark check then goes on to decode from the same handle.
 * Brightness works on bytes in memory and touches no file.
 */
#include "media/probe/images.h"

#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>

#include "app/diagnostics.h"
#include "media/probe/media_types.h"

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
    return has_image_extension(path);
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

namespace {

using OpenFile = std::unique_ptr<FILE, int (*)(FILE*)>;

const char* const kUnreadablePicture = "水印图片无法读取，请换一张 PNG、JPG、GIF 或 BMP 图片";

// The size from the header of the open file, which is left where it was.
Status check_header(FILE* file, const std::string& path) {
    int width = 0;
    int height = 0;
    int components = 0;
    // Tested here so that both callers can pass on the result of fopen as it is; a null handle is
    // never given to fclose.
    if (file == nullptr) return fail(kUnreadablePicture, path);
    // stb_image puts the file position back after reading the header, so a later decode on this
    // handle starts at the beginning.
    if (stbi_info_from_file(file, &width, &height, &components) == 0)
        return fail(kUnreadablePicture, stbi_failure_reason());
    // The bound itself is allowed: 8192×8192 passes, 8193×10 fails.
    if (width > kMostWatermarkSide || height > kMostWatermarkSide) {
        std::string most = std::to_string(kMostWatermarkSide);
        return fail("水印图片过大（" + std::to_string(width) + "×" + std::to_string(height) +
                    "），最大 " + most + "×" + most + "，请先缩小图片");
    }
    return done();
}

}  // namespace

Status check_picture_size(const std::string& path) {
    OpenFile file(std::fopen(path.c_str(), "rb"), std::fclose);
    return check_header(file.get(), path);
}

Status check_watermark_picture(const std::string& path) {
    OpenFile file(std::fopen(path.c_str(), "rb"), std::fclose);
    Status header = check_header(file.get(), path);
    if (!header) return header;
    // The header alone proves little: the pixels must decode too, from the
    // same open file, so what was measured is what is decoded.
    int width = 0;
    int height = 0;
    int components = 0;
    // The final 0 keeps the channel count the file has. The buffer belongs to stb_image and must
    // go back through stbi_image_free.
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_file(file.get(), &width, &height, &components, 0), stbi_image_free);
    if (!pixels) return fail(kUnreadablePicture, stbi_failure_reason());
    // The bound is tested again on the size the decoder reports, since that is the size of the
    // buffer really made.
    if (width > kMostWatermarkSide || height > kMostWatermarkSide)
        return fail(kUnreadablePicture, path);
    return done();
}

std::optional<double> mean_brightness(const std::string& bytes) {
    // stb_image takes the length as an int, so a longer buffer is refused before the cast below
    // could change its value.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return std::nullopt;
    int width = 0, height = 0, components = 0;
    // Asking for one channel makes stb_image convert to grey, so the buffer holds exactly one byte
    // per pixel.
    std::unique_ptr<stbi_uc, void (*)(void*)> grey(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                              static_cast<int>(bytes.size()), &width, &height, &components, 1),
        stbi_image_free);
    if (!grey || width <= 0 || height <= 0) return std::nullopt;
    // Both sides are widened before multiplying, so the product is not computed in int.
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    double sum = 0;
    for (size_t k = 0; k < count; ++k) sum += grey.get()[k];
    // The count is at least 1 after the checks above. Two pixels of 0 and 255 give 127.5.
    return sum / static_cast<double>(count);
}
