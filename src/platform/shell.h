// The window shell: one borderless window showing the embedded front end.
#pragma once

// Builds the window, runs the start-up hook and the GTK main loop until the
// window closes. With automation on, WebDriver sessions may drive the view.
int run_shell(bool automation);
