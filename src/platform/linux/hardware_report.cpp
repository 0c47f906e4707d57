#include "platform/hardware_report.h"

#include <sstream>

#include "app/text.h"
#include "platform/linux/drm_graphics.h"
#include "platform/process.h"

namespace {

// The serial and UUID come from the firmware tables where this user may read
// them (often only root may), else from the installation's machine id. The
// graphics line drops lspci's bus address, whose own ":" would win the rule.
constexpr HardwareReportLines kLinuxLines = {
    "cat /sys/class/dmi/id/product_serial 2>/dev/null || cat /etc/machine-id 2>/dev/null",
    "cat /sys/class/dmi/id/product_uuid 2>/dev/null || cat /etc/machine-id 2>/dev/null",
    "grep -m1 '^model name' /proc/cpuinfo",
    "awk '/^MemTotal:/ {printf \"Memory: %d GB\\n\", ($2 + 524288) / 1048576}' /proc/meminfo",
    "lspci 2>/dev/null | grep -E 'VGA|3D controller|Display controller' | cut -d' ' -f2-",
    "linux",
};

std::string trim(const std::string& text) {
    return std::string(trim_blanks(text));
}

}  // namespace

const HardwareReportLines& hardware_report_lines() {
    return kLinuxLines;
}

std::string graphics_fallback() {
    // Virtual machines and cards on other buses are missing from lspci's
    // list, but the kernel's display devices still name them.
    return graphics_from_drm("/sys/class/drm");
}

std::string report_value(const std::string& output, bool last_line) {
    std::string result;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!last_line) {
            result += line;
        } else if (std::string trimmed = trim(line); !trimmed.empty()) {
            result = trimmed;
        }
    }
    size_t colon = result.find(':');
    return colon == std::string::npos ? result : trim(result.substr(colon + 1));
}

Result<std::string> read_report(const std::string& command_line, bool last_line) {
    SpawnOptions options;
    options.capture_stderr = false;
    CapturedRun run = run_captured("/bin/bash", {"-c", command_line}, options);
    if (!run.started) return fail("the hardware report could not be run: " + run.error);
    return report_value(run.out, last_line);
}

std::string bash_no_mac(const std::string& command_line, bool last_line) {
    auto value = read_report(command_line, last_line);
    return value ? *value : "";
}
