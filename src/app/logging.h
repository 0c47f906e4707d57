// The process log: one file, appended to by every process of the program.
#pragma once

#include <string>

// Discards every record until set_up_logging succeeds.
void silence_logging();

// Installs the file logger: "{d} [{l}] - {m}{n}" lines, INFO and above,
// appended to log_path after creating its folder. On failure writes the reason
// to standard error and leaves logging off; returns whether it is on. An
// empty path leaves logging off without a word.
bool set_up_logging(const std::string& log_path);
