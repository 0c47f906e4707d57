/*
 * Parses two kernel texts handed in by the caller: one yields the process's cgroup path, the other
 * a CPU quota turned into a processor count.
 */
#include "platform/linux/cgroup_cpu.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "app/text.h"

namespace {

std::optional<uint64_t> whole_number(std::string_view text) {
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars is content with a leading number, so the end check is what rejects text like
    // "100x"; a value too large for 64 bits arrives as an error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> cgroup_v2_path(std::string_view proc_self_cgroup) {
    while (!proc_self_cgroup.empty()) {
        size_t end = proc_self_cgroup.find('\n');
        std::string_view line = proc_self_cgroup.substr(0, end);
        // A last line without a line feed leaves nothing over, which ends the loop.
        proc_self_cgroup = end == std::string_view::npos ? "" : proc_self_cgroup.substr(end + 1);
        // Version 1 hierarchies have a number and controllers before the path.
        if (line.starts_with("0::/")) return std::string(trim_blanks(line.substr(3)));
    }
    return std::nullopt;
}

std::optional<unsigned> processors_of_quota(std::string_view cpu_max) {
    std::string_view text = trim_blanks(cpu_max);
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    auto quota = whole_number(text.substr(0, blank));
    auto period = whole_number(trim_blanks(text.substr(blank + 1)));
    if (!quota || !period || *period == 0) return std::nullopt;
    // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2. A quota of 0 gives 0 here and is
    // raised to 1 below.
    uint64_t whole = (*quota + *period - 1) / *period;
    if (whole > UINT32_MAX) whole = UINT32_MAX;
    return static_cast<unsigned>(std::max<uint64_t>(1, whole));
}
