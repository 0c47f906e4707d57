// Reading a small file whole, without ever blocking on what is not a file.
#pragma once

#include <cstddef>
#include <string>

#include "app/result.h"

// The contents of path when it is a regular file of at most `largest` bytes.
// A FIFO, a device, a folder or a larger file is refused without reading
// (the open does not wait for a FIFO's writer). The failure says why, with
// the system's text for a system error; a file that does not exist fails as
// FailureKind::missing.
Result<std::string> read_small_file(const std::string& path, size_t largest);
