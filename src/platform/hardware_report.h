// The system's hardware report, read through shell command lines so that each
// platform only swaps the lines while the text rules stay the same.
#pragma once

#include <string>

#include "app/result.h"

// Runs "/bin/bash -c command_line" and reads its standard output. In last-line
// mode keeps the last line that is not blank, trimmed; otherwise joins all
// lines with nothing between them. Then report_value applies. The exit status
// is not examined; a shell that cannot start gives "".
std::string bash_no_mac(const std::string& command_line, bool last_line);
// The same, failing when the shell cannot be started.
Result<std::string> read_report(const std::string& command_line, bool last_line);

// The text rule of bash_no_mac on output already read: picks the line(s) as
// above, and of a result holding ":" keeps what follows the first ":", trimmed.
std::string report_value(const std::string& output, bool last_line);

// One platform's command lines, each printing "Label: value" lines (or the bare
// value), and the fixed name of the operating system.
struct HardwareReportLines {
    const char* serial;     // whole-output mode
    const char* uuid;       // whole-output mode
    const char* processor;  // last-line mode
    const char* memory;     // last-line mode, a value like "16 GB"
    const char* display;    // last-line mode, the last graphics processor wins
    const char* os;
};

// The lines of the platform this program was built for.
const HardwareReportLines& hardware_report_lines();

// The graphics card as the platform's own device records name it, for when the
// display line finds none; "" when they name none either.
std::string graphics_fallback();
