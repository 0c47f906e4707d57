// Where a job's output goes: free names that never replace a file, temporary
// names for one-file outputs until they are known to be whole, and the atomic
// claim of the final name.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"

enum class OutputKind {
    one_file,  // a single file: written under a temporary name, then claimed
    pattern,   // numbered pieces ("%3d" in the name): segments, picture sequences
    other,     // not a file of its own: "-", "pipe:", an address, a device
};

OutputKind output_kind(const std::string& output);

// A hidden work name beside the final path, ".vt-<pid>-<random>.part.<ext>":
// the extension is kept so the tool still picks the format by it.
std::string part_path(const std::string& final_path);

// The pieces of a numbered pattern that exist, in the order of their numbers.
std::vector<std::string> pieces_of(const std::string& pattern);

// Moves the pieces (named by the pattern, in a work folder) to the final
// pattern when none of its pieces exists yet, else to the first pattern with
// " (N)" added before "_分割_" (or, without it, before the number field) that
// is free. When another job takes one of the names meanwhile, all of them go
// to the next free one: a set is never mixed with another job's pieces.
// Returns the pattern used.
Result<std::string> claim_piece_set(const std::string& written_pattern,
                                    const std::string& wanted_pattern);

// Moves the temporary file to the wanted name or, when that is taken, to the
// first free "name (N).ext", never replacing anything even when other jobs
// claim the same name at the same moment. Returns the name taken.
Result<std::string> claim_free_name(const std::string& temporary, const std::string& wanted);
