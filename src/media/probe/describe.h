// The stream facts of several files, from as few runs of the tool as it takes.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"
#include "media/probe/stream_facts.h"
#include "media/tool/tool.h"

// At most this many files are described by one run; more would make one
// slow file hold up a long list.
inline constexpr size_t kFilesPerDescription = 16;

// The facts of each file, in the order of the paths. Files are described
// together; a file the shared run could not describe (the tool stops at the
// first input it cannot open) is asked again alone, so one bad file never
// costs the others their answer. A file read lately (by an intake or an
// earlier description) and unchanged since is answered from what was read
// then, never by a second run. A picture past the watermark bound is refused
// by its header. Errors are Chinese, for the page.
std::vector<Result<MediaFacts>> describe_media(const Tool& tool,
                                               const std::vector<std::string>& paths);
