// The processors the program sizes its work by: the kernel's cgroup texts read
// into a CPU quota.
#include <gtest/gtest.h>

#include "platform/linux/cgroup_cpu.h"

TEST(CgroupCpu, TheQuotaGivesWholeProcessorsRoundedUp) {
    const struct {
        const char* cpu_max;
        std::optional<unsigned> processors;
    } cases[] = {
        {"max 100000\n", std::nullopt},  // no quota
        {"200000 100000\n", 2u},
        {"150000 100000\n", 2u},  // one and a half keep two busy part of the time
        {"100001 100000", 2u},
        {"100000 100000", 1u},
        {"50000 100000\n", 1u},  // less than one still runs one at a time
        {"1000 1000000", 1u},
        {"400000 50000", 8u},
        {"", std::nullopt},
        {"garbage", std::nullopt},
        {"100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"-1 100000", std::nullopt},
        {"12k 100000", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processors_of_quota(c.cpu_max), c.processors) << '"' << c.cpu_max << '"';
}

TEST(CgroupCpu, TheVersionTwoLineNamesTheProcessesGroup) {
    const struct {
        const char* proc_self_cgroup;
        std::optional<std::string> path;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
         "/user.slice/user-1000.slice/session-2.scope"},
        {"0::/\n", "/"},  // a container's own namespace
        // A hybrid machine: the version 1 hierarchies come first.
        {"12:cpu,cpuacct:/docker/abc\n11:memory:/docker/abc\n0::/system.slice/x.service\n",
         "/system.slice/x.service"},
        {"12:cpu,cpuacct:/docker/abc\n1:name=systemd:/docker/abc\n", std::nullopt},
        {"", std::nullopt},
        {"0::/no-line-end", "/no-line-end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cgroup_v2_path(c.proc_self_cgroup), c.path) << c.proc_self_cgroup;
}
