/*
 * Lists one folder, dropping entries by name before the costlier look at the file itself, and
 * sorts the full paths that remain.
 */
#include "media/files/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "app/text.h"
#include "media/probe/media_types.h"

namespace {

// A symbolic link counts by what it points to.
bool is_regular_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::vector<std::string> read_media_files_in_directory(const std::string& folder) {
    std::vector<std::string> found;
    // The pointer closes the listing on return, and skips closedir when opendir gave null.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) return found;
    while (dirent* entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !is_valid_utf8(name) || !has_video_extension(name))
            continue;
        std::string path = folder.ends_with('/') ? folder + name : folder + "/" + name;
        // The folder's own text may be invalid UTF-8 even when the name passed, so the whole path
        // is checked.
        if (is_regular_file(path) && is_valid_utf8(path)) found.push_back(path);
    }
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b) { return natural_less(a, b); });
    return found;
}
