// Start-up: the command-line mode, or the window.
#include <dlfcn.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/run_verbs.h"
#include "command_line.h"
#include "platform/program_dir.h"
#include "platform/work_files.h"
#include "shell/window_module.h"

namespace {

// The window and its libraries load only when a window is wanted.
int run_window(bool automation) {
    std::string module = get_current_path() + "/" + kWindowModuleName;
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* run =
        handle ? reinterpret_cast<RunShellFunction>(dlsym(handle, kRunShellSymbol)) : nullptr;
    if (run == nullptr) {
        std::cerr << "Running the application failed: " << dlerror() << std::endl;
        return 1;
    }
    return run(automation);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // Stills, temporary results, pieces and merge files of earlier runs that
    // were killed.
    remove_listed_leftovers(true);
    if (!arguments.empty() && arguments[0] == "--call") return run_command_line(arguments);
    if (arguments.empty()) return run_window(false);
    if (arguments.size() == 1 && arguments[0] == "--automation") return run_window(true);
    // Anything else is the verbs' command line, or a fault in it.
    return run_verbs(arguments);
}
