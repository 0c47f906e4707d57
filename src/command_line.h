// "videotools --call APINAME [ARGS [EXTADATA]]": one gateway invocation
// without a window, for scripts, benchmarks and black-box tests.
#pragma once

#include <string>
#include <vector>

// arguments are those after the program name, starting with "--call".
// Returns the process exit status.
int run_command_line(const std::vector<std::string>& arguments);
