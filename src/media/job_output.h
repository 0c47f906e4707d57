// Where a job's output goes: free names that never replace a file, temporary
// names for one-file outputs until they are known to be whole, and the atomic
// claim of the final name.
#pragma once

#include <string>

#include "app/result.h"

enum class OutputKind {
    one_file,  // a single file: written under a temporary name, then claimed
    pattern,   // numbered pieces ("%3d" in the name): segments, picture sequences
    other,     // not a file of its own: "-", "pipe:", an address, a device
};

OutputKind output_kind(const std::string& output);

// The pattern itself when none of its pieces exists yet, else the first one
// with " (N)" added before "_分割_" (or, without it, before the number field)
// whose pieces are all free.
std::string free_pattern(const std::string& pattern);

// ".<stem>.part-<pid>-<random>.<ext>" beside the final path: hidden, and with
// the extension kept so the tool still picks the format by it.
std::string part_path(const std::string& final_path);

// The pid in a leftover's name "<lead><pid>-...", or 0 when it has none.
int leftover_pid(const std::string& name, const std::string& lead);
// True when no process with that pid is alive (this one always is).
bool process_ended(int pid);

// Removes the temporary files of the final path's name left by processes that
// are no longer alive (a job that was killed). Only the user's own files.
void remove_stale_parts(const std::string& final_path);

// Moves the temporary file to the wanted name or, when that is taken, to the
// first free "name (N).ext", never replacing anything even when other jobs
// claim the same name at the same moment. Returns the name taken.
Result<std::string> claim_free_name(const std::string& temporary, const std::string& wanted);

// Creates an empty file at the first free name for the path (exclusively, so
// no other job can take it meanwhile) and returns that name.
Result<std::string> reserve_free_path(const std::string& path);
