#include "media/free_name.h"

#include <sys/stat.h>

namespace {

// Anything at the name counts as taken, a dangling symbolic link too.
bool name_taken(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string numbered_path(const std::string& path, int n) {
    size_t name_start = path.rfind('/');
    name_start = name_start == std::string::npos ? 0 : name_start + 1;
    size_t dot = path.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    if (dot == std::string::npos || dot <= name_start) dot = path.size();
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}

std::string first_free_path(const std::string& path) {
    if (!name_taken(path)) return path;
    for (int n = 2;; ++n) {
        std::string candidate = numbered_path(path, n);
        if (!name_taken(candidate)) return candidate;
    }
}
