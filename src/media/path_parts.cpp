/*
 * Cuts path texts at the last slash and dot by text search alone, without touching the disk; stem
 * and extension are taken from the file name, so a dot in a folder's name does not count.
 */
#include "media/path_parts.h"

namespace {

// Position of the extension's dot in the name, or npos.
size_t extension_dot(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == 0 ? std::string::npos : dot;
}

}  // namespace

std::string file_name_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string file_stem_of(const std::string& path) {
    std::string name = file_name_of(path);
    // With no extension the length is npos, so substr keeps the whole name: ".profile" stays
    // ".profile".
    return name.substr(0, extension_dot(name));
}

std::string extension_of(const std::string& path) {
    std::string name = file_name_of(path);
    size_t dot = extension_dot(name);
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}
