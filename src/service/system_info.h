// The machine facts the home page shows.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/result.h"
#include "platform/hardware_report.h"

// Members in this order.
struct DeviceInformation {
    std::string cpu;
    std::string mem;      // without blanks: "16GB"
    std::string display;  // the last graphics processor listed
    std::string os;

    nlohmann::ordered_json to_json() const;
};

// Runs the three reports anew each time; a report that finds nothing leaves its
// member empty, except the graphics card, which is then asked of the fallback.
// Fails only when the reports cannot be run at all.
Result<DeviceInformation> get_system_info(
    const HardwareReportLines& lines = hardware_report_lines(),
    const std::function<std::string()>& graphics = graphics_fallback);
