// Stills of single pictures for the cut form, as data URIs, remembered per
// file so that stepping back and forth does not run the tool again.
#pragma once

#include <string>

#include "app/result.h"
#include "media/probe/file_stamp.h"
#include "media/tool/tool.h"

// The picture shown at `seconds` (the one starting there or the last before),
// as a JPEG data URI at most 320 pixels wide.
Result<std::string> frame_still(const Tool& tool, const std::string& path, double seconds);
