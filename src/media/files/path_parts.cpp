/*
 * Splits and joins paths as plain text without touching the disk; stem and extension both cut at
 * extension_start, so they agree.
 */
#include "media/files/path_parts.h"

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    // For "/a" the cut at 0 would give "", which means no folder, so the root is kept.
    return slash == 0 ? "/" : path.substr(0, slash);
}

size_t extension_start(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    // In "/a.b/c" this finds the dot at 2, before the name's start at 5, so the result is 6, the
    // path's size.
    size_t dot = path.rfind('.');
    // A dot in a folder's name, or the one that starts a hidden name, is no extension's.
    return dot == std::string::npos || dot <= name_start ? path.size() : dot;
}

std::string file_stem_of(const std::string& path) {
    return file_name_of(path.substr(0, extension_start(path)));
}

std::string extension_of(const std::string& path) {
    size_t dot = extension_start(path);
    return dot == path.size() ? "" : path.substr(dot + 1);
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}
