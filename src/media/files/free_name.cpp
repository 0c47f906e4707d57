/*
 * Numbers a path before its last extension: "a.b.mp4" with 2 gives "a.b (2).mp4".
 */
#include "media/files/free_name.h"

#include "media/files/path_parts.h"

std::string numbered_path(const std::string& path, int n) {
    size_t dot = extension_start(path);
    return path.substr(0, dot) + " (" + std::to_string(n) + ")" + path.substr(dot);
}
