// The window shell: one borderless window showing the embedded front end,
// built as a module beside the executable.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kWindowModuleName = "videotools-window.so";
inline constexpr const char* kRunShellSymbol = "videotools_run_shell";

// How the window is asked for: "videotools [--automation] [--open FILE…]".
struct WindowStart {
    bool automation = false;         // WebDriver sessions may drive the view
    std::vector<std::string> files;  // absolute paths for the conversion list
};

// Builds the window (or hands the files to the window already running in
// this session), runs the start-up hook and the GTK main loop until the
// window closes.
using RunShellFunction = int (*)(const WindowStart& start);
extern "C" int videotools_run_shell(const WindowStart& start);
