// Hands a path or address to the desktop's default application.
#pragma once

#include <string>

struct OpenResult {
    bool started = false;        // the opener program could be run
    bool still_running = false;  // it had not ended when the answer was given
    int exit_status = -1;        // its exit status when it ended in time
    std::string error;           // why it could not be started

    // The opener took the target: it started and has not failed.
    bool opened() const { return started && (still_running || exit_status == 0); }
};

// Runs the desktop opener with the target as its only argument. Answers when
// the opener has ended, or once it has run for a moment without failing:
// some openers stay until the application they started quits. Such an opener
// is waited for in the background, and outlives the program.
OpenResult open_with_default_app(const std::string& target);
