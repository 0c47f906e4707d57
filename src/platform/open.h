// Hands a path or address to the desktop's default application.
#pragma once

#include <string>

struct OpenResult {
    bool started = false;  // the opener program could be run
    int exit_status = -1;  // its exit status when it ran
    std::string error;     // why it could not be started
};

// Runs the desktop opener with the target as its only argument and waits for it.
OpenResult open_with_default_app(const std::string& target);
