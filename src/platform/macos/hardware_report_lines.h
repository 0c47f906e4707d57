// The macOS command lines of the hardware report (system_profiler), given to
// the shell exactly so. A macOS build returns these from hardware_report_lines().
#pragma once

#include "platform/hardware_report.h"

inline constexpr HardwareReportLines kMacHardwareReportLines = {
    "system_profiler SPHardwareDataType | grep Serial",
    "system_profiler SPHardwareDataType | grep 'Hardware UUID'",
    "system_profiler SPHardwareDataType |grep 'Processor Name'",
    "system_profiler SPHardwareDataType |grep 'Memory'",
    "system_profiler SPDisplaysDataType|grep 'Chipset Model'",
    "macos",
};
