// Small files only this user can read, for handing text to a child process.
#pragma once

#include <string>

#include "app/result.h"

// Writes content to a new file named prefix + random + suffix in the user's
// private temporary folder and returns its path. Files of the same prefix
// left there by earlier calls and older than an hour are removed first: the
// tools read such a file when they start.
Result<std::string> write_private_temp_file(const std::string& prefix, const std::string& suffix,
                                            const std::string& content);
