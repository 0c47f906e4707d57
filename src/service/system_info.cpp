/*
 * Reads the processor, display and memory reports in turn, giving up at the first that fails, and
 * turns the result into JSON.
 */
#include "service/system_info.h"

#include <string>

nlohmann::ordered_json DeviceInformation::to_json() const {
    // ordered_json keeps this order; plain json would sort the keys.
    return {{"cpu", cpu}, {"mem", mem}, {"display", display}, {"os", os}};
}

Result<DeviceInformation> get_system_info(const HardwareReportLines& lines,
                                          const std::function<std::string()>& graphics) {
    auto cpu = read_report(lines.processor, true);
    if (!cpu) return fail(cpu.error());
    auto display = read_report(lines.display, true);
    if (!display) return fail(display.error());
    auto mem = read_report(lines.memory, true);
    if (!mem) return fail(mem.error());
    std::string memory = *mem;
    std::erase_if(memory, [](char c) { return c == ' ' || c == '\t'; });
    // An empty display report is no failure, and graphics runs only then.
    std::string card = display->empty() ? graphics() : *display;
    return DeviceInformation{*cpu, memory, card, lines.os};
}
