/*
 * Tells videos and pictures by a name's ending alone, matching it against the same two tables that
 * callers can list.
 */
#include "media/probe/media_types.h"

const std::vector<std::string>& video_extensions() {
    // Built once on the first call, so the returned reference stays good between calls.
    static const std::vector<std::string> extensions = {"mp4", "flv",  "ts",  "mkv", "avi",  "mov",
                                                        "wmv", "webm", "m4v", "3gp", "mpeg", "mpg"};
    return extensions;
}

const std::vector<std::string>& image_extensions() {
    static const std::vector<std::string> extensions = {"jpg", "jpeg", "png", "gif", "bmp"};
    return extensions;
}

namespace {

bool has_extension_among(std::string_view name, const std::vector<std::string>& extensions) {
    for (const auto& extension : extensions) {
        // The strict size test keeps the dot's index from wrapping below zero: "a.ts" looks at
        // index 1, while a bare "ts" stops here.
        if (name.size() > extension.size() && name.ends_with(extension) &&
            name[name.size() - extension.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace

bool has_video_extension(std::string_view name) {
    return has_extension_among(name, video_extensions());
}

bool has_image_extension(std::string_view name) {
    return has_extension_among(name, image_extensions());
}
