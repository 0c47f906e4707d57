// The tool's own description of a media file, which the probes parse.
#pragma once

#include <string>

#include "app/result.h"
#include "media/tool/tool.h"

class CancelScope;

// The tool's description of a media file (its error output for "-i path").
// Only regular files are described: a FIFO or a device would block the tool.
Result<std::string> get_ffprobe(const Tool& tool, const std::string& path,
                                CancelScope* scope = nullptr);
