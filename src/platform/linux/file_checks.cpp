/*
 * Path tests that report a failed lookup as false.
 */
#include "platform/file_checks.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

// A dangling link counts: the link itself is examined, not its target.
bool entry_exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

// Follows links; a folder counts too, a missing path does not.
bool is_special_file(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}
