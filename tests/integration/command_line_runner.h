// Runs the program's command-line mode as a separate process.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

struct ProcessOutput {
    int status = -1;
    std::vector<std::string> lines;  // standard output
};

inline std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs program (the built one unless given) in the given working directory
// with the settings folder pointed at config_home, the state folder (log, work
// lists) at config_home/state, and the extra environment variables set.
inline ProcessOutput run_program(
    const std::filesystem::path& cwd, const std::filesystem::path& config_home,
    const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment = {},
    const std::string& program = VIDEOTOOLS_BINARY) {
    std::string command = "cd " + shell_quote(cwd.string()) +
                          " && XDG_CONFIG_HOME=" + shell_quote(config_home.string()) +
                          " XDG_STATE_HOME=" + shell_quote((config_home / "state").string());
    for (const auto& [name, value] : environment) command += " " + name + "=" + shell_quote(value);
    command += " " + shell_quote(program);
    for (const auto& argument : arguments) command += " " + shell_quote(argument);
    command += " 2>/dev/null";
    ProcessOutput output;
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) output.lines.push_back(line);
    return output;
}
