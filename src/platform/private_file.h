// Small files only this user can read, for handing text to a child process.
#pragma once

#include <string>

#include "app/result.h"
#include "platform/work_files.h"

// Writes content to a new work file "<folder>/.vt-<pid>-<random><suffix>" in
// the user's private temporary folder. The file is noted in the process's
// work list, so the next start removes it once this process has ended, and
// is removed when the returned holder ends: no other instance touches it.
Result<WorkFile> write_private_work_file(const std::string& suffix, const std::string& content);
