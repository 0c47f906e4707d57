// The window shell: one borderless window showing the embedded front end,
// built as a module beside the executable.
#pragma once

inline constexpr const char* kWindowModuleName = "videotools-window.so";
inline constexpr const char* kRunShellSymbol = "videotools_run_shell";

// Builds the window, runs the start-up hook and the GTK main loop until the
// window closes. With automation on, WebDriver sessions may drive the view.
using RunShellFunction = int (*)(bool automation);
extern "C" int videotools_run_shell(bool automation);
