// Whether the tool's hardware encoder can really be used.
#pragma once

#include <string>

#include "media/tool/tool.h"

// True when the NVIDIA H.264 encoder is listed and really opens.
bool get_gpu_support(const Tool& tool);
bool gpu_support_of(const std::string& program);
