#include "platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/linux/cgroup_cpu.h"

namespace {

std::string text_of(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The processors in the affinity mask; the set grows until the kernel's
// mask fits in it (machines may have more than CPU_SETSIZE).
unsigned affinity_processors() {
    for (size_t count = 1024; count <= (1u << 20); count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (set == nullptr) return 1;
        size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set);
        int got = sched_getaffinity(0, size, set);
        unsigned processors = got == 0 ? static_cast<unsigned>(CPU_COUNT_S(size, set)) : 0;
        CPU_FREE(set);
        if (got == 0) return std::max(1u, processors);
        if (errno != EINVAL) return 1;
    }
    return 1;
}

// The smallest quota on the process's cgroup and the groups above it: a
// limit set on an enclosing slice or container holds for everything inside.
std::optional<unsigned> quota_processors() {
    auto path = cgroup_v2_path(text_of("/proc/self/cgroup"));
    if (!path) return std::nullopt;
    std::optional<unsigned> least;
    const std::filesystem::path root = "/sys/fs/cgroup";
    std::filesystem::path group = root;
    if (path->size() > 1) group /= path->substr(1);
    for (;;) {
        if (auto granted = processors_of_quota(text_of(group / "cpu.max")))
            least = std::min(least.value_or(*granted), *granted);
        if (group == root || !group.has_relative_path()) break;
        group = group.parent_path();
    }
    return least;
}

}  // namespace

unsigned usable_processors() {
    unsigned processors = affinity_processors();
    if (auto granted = quota_processors()) processors = std::min(processors, *granted);
    return processors;
}
