// Reading a cgroup v2 CPU quota from the kernel's texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The process's cgroup v2 path ("/user.slice/app.scope") from the text of
// /proc/self/cgroup: its "0::PATH" line. None when the process is not in a
// cgroup v2 hierarchy.
std::optional<std::string> cgroup_v2_path(std::string_view proc_self_cgroup);

// The whole processors a cpu.max text ("QUOTA PERIOD", in microseconds)
// grants: the quota over the period rounded up, at least 1. None for "max"
// (no quota) or a text that is not of that form.
std::optional<unsigned> processors_of_quota(std::string_view cpu_max);
