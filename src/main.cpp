// Start-up: the command-line mode, or the window.
#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/run_verbs.h"
#include "command_line.h"
#include "platform/program_dir.h"
#include "platform/work_files.h"
#include "shell/window_module.h"

namespace {

// The window and its libraries load only when a window is wanted.
int run_window(const WindowStart& start) {
    std::string module = get_current_path() + "/" + kWindowModuleName;
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* run =
        handle ? reinterpret_cast<RunShellFunction>(dlsym(handle, kRunShellSymbol)) : nullptr;
    if (run == nullptr) {
        std::cerr << "Running the application failed: " << dlerror() << std::endl;
        return 1;
    }
    return run(start);
}

// "[--automation] [--open FILE…]", or nullopt for any other command line.
// Files are made absolute here: a running window may be in another folder.
std::optional<WindowStart> window_start(const std::vector<std::string>& arguments) {
    WindowStart start;
    size_t next = 0;
    if (next < arguments.size() && arguments[next] == "--automation") {
        start.automation = true;
        ++next;
    }
    if (next < arguments.size() && arguments[next] == "--open") {
        for (++next; next < arguments.size(); ++next) {
            std::error_code error;
            std::filesystem::path path = std::filesystem::absolute(arguments[next], error);
            start.files.push_back(error ? arguments[next] : path.string());
        }
    }
    if (next != arguments.size()) return std::nullopt;
    return start;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Stills, temporary results, pieces and merge files of earlier runs that
    // were killed.
    remove_listed_leftovers(true);
    if (!arguments.empty() && arguments[0] == "--call") return run_command_line(arguments);
    if (auto start = window_start(arguments)) return run_window(*start);
    // Anything else is the verbs' command line, or a fault in it.
    return run_verbs(arguments);
}
