// How long a run's output should be, worked out from its argument list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The output's expected length for an argument list, given the input's length
// in seconds (0 or less when unknown); nullopt when it cannot be told.
std::optional<double> expected_output_length(const std::vector<std::string>& args,
                                             double input_seconds);
// The same in whole seconds, rounded down.
std::optional<int64_t> expected_output_seconds(const std::vector<std::string>& args,
                                               int64_t input_seconds);
