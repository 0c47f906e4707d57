// A split by stream copy: the tool's segment muxer cuts the whole file in
// one run at key frames, every stream kept. The pieces break only where a
// copy can begin without losing a picture, and a rest too short to be a
// piece goes with the last one.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"
#include "media/run/stream_plan.h"
#include "media/tool/tool.h"

struct FastSplit {
    std::vector<std::string> args;  // the run's arguments, the pattern last
    StreamPlan pieces;              // what each piece must hold
};

// The run that splits `source` into pieces of about `interval` seconds named
// after `pattern`. Errors are Chinese, for the user.
Result<FastSplit> plan_fast_split(const Tool& tool, const std::string& source,
                                  const std::string& pattern, double interval, CancelScope* scope);
