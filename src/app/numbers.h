// Numbers that come from outside (an option, a field of a request), checked
// once on the way in: NaN, infinities and values past what the tool takes
// are refused with a reason, never passed on.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "app/result.h"

struct NumberRange {
    double low;
    double high;
    bool whole = false;  // only whole numbers
};

// The whole text as a decimal number (an optional leading "+") inside the
// range. The failure's message is Chinese, its detail English; both name
// the range.
Result<double> number_within(std::string_view text, const NumberRange& range);
// A JSON number, or a text holding one, inside the range.
Result<double> json_number_within(const nlohmann::json& value, const NumberRange& range);
