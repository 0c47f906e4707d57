/*
 * Works out per-user folders from the environment, with the password database as a fallback for
 * the home folder, and finds the running executable through /proc. The path functions only compose
 * text; make_folders is what touches the disk.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// An XDG base folder: the variable's value, else the home folder + fallback.
std::string xdg_folder(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    // A relative value is invalid by the XDG rules and is ignored.
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        // The entry lives in static storage that a later lookup may overwrite; the path is copied
        // into the result before returning.
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] == '\0') return "";
    return std::string(home) + fallback;
}

}  // namespace

std::string user_config_folder() {
    return xdg_folder("XDG_CONFIG_HOME", "/.config");
}

std::string user_state_folder() {
    return xdg_folder("XDG_STATE_HOME", "/.local/state");
}

std::string program_log_path(const std::string& file_name) {
    std::string state = user_state_folder();
    // Without this test an empty state folder would give a path under the root,
    // "/videotools/log/".
    return state.empty() ? "" : state + "/videotools/log/" + file_name;
}

bool make_folders(const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // create_directories returns false for a folder that already exists, so the outcome is judged
    // by what is there now.
    return std::filesystem::is_directory(path, error);
}

std::optional<std::string> executable_path() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path.string();
}
