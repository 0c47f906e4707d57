#include "media/free_name.h"

#include <sys/stat.h>

#include "media/path_parts.h"

namespace {

// Anything at the name counts as taken, a dangling symbolic link too.
bool name_taken(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string numbered_path(const std::string& path, int n) {
    size_t dot = extension_start(path);
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

std::string first_free_path(const std::string& path) {
    if (!name_taken(path)) return path;
    for (int n = 2;; ++n) {
        std::string candidate = numbered_path(path, n);
        if (!name_taken(candidate)) return candidate;
    }
}
