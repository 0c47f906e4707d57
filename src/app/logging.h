// The process log "log/app.log", relative to the working directory.
#pragma once

#include <string>

// Discards every record until set_up_logging succeeds.
void silence_logging();

// Installs the file logger: "{d} [{l}] - {m}{n}" lines, INFO and above,
// appended to log_path after creating its folder. On failure writes the reason
// to standard error and leaves logging off; returns whether it is on.
bool set_up_logging(const std::string& log_path = "log/app.log");
