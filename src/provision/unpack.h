// Unpacks a ZIP archive into one folder and never writes outside it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "app/deployment.h"
#include "app/result.h"

// How much an archive may unpack to.
struct UnpackLimits {
    // The sum of all entries' sizes.
    uint64_t max_total_bytes = unpack_max_bytes();
    // An entry that grows to more than max_ratio times its stored size is
    // refused once it passes ratio_floor_bytes: programs and their documents
    // never compress so well, archives built to fill a disk do.
    uint64_t max_ratio = 100;
    uint64_t ratio_floor_bytes = 1024 * 1024;
};

struct UnpackOutcome {
    std::vector<std::string> written;  // decoded names of the entries unpacked
};

// Unpacks every entry of the archive in the order of its central directory into
// folder (created when missing). Absolute names, names with "..", symbolic
// links and other special entries are skipped with a log line. No path inside folder is
// followed through a symbolic link, and each file appears under its name only
// once it is complete; the entries named in executables (paths relative to
// folder) are made executable before that. An entry that would take the total
// past the limit, or whose ratio is absurd, is a failure. The first failure
// stops unpacking; the entries before it stay in place.
Result<UnpackOutcome> unpack_archive(const std::string& archive, const std::string& folder,
                                     const UnpackLimits& limits = {},
                                     const std::set<std::string>& executables = {});

// Removes the private names that an unpacking cut short left inside folder.
void remove_unpack_leftovers(const std::string& folder);
