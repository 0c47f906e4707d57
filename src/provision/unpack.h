// Unpacks a ZIP archive into one folder and never writes outside it.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"

struct UnpackOutcome {
    std::vector<std::string> written;  // decoded names of the entries unpacked
};

// Unpacks every entry of the archive in the order of its central directory into
// folder (created when missing). Absolute names, names with "..", symbolic
// links and other special entries are skipped with a log line. No path inside folder is
// followed through a symbolic link, and each file appears under its name only
// once it is complete. The first failure stops unpacking; the entries before
// it stay in place.
Result<UnpackOutcome> unpack_archive(const std::string& archive, const std::string& folder);
