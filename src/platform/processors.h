// How many processors this process may keep busy at once: pools, batches and
// simultaneous tool runs are sized by it, so a program held to a few
// processors (by an affinity mask, a container or a cgroup limit) does not
// act as if it had the whole machine.
#pragma once

// The processors the process may run on, capped by a CPU quota where one is
// set; at least 1. Read afresh on every call.
unsigned usable_processors();
