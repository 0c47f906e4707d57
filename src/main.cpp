// Start-up: the command-line mode, or the window.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/shell.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--call") return run_command_line(arguments);
    bool automation = arguments.size() == 1 && arguments[0] == "--automation";
    return run_shell(automation);
}
