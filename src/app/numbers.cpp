/*
 * Text and JSON numbers both end in checked, which applies the range, and each refusal is worded
 * by refused. A whole-number range still yields a double.
 */
#include "app/numbers.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace {

Failure refused(const NumberRange& range) {
    std::string low = fmt::format("{:g}", range.low);
    // Fifteen digits keep a large limit readable: 2147483647 would print as 2.14748e+09 with plain
    // g.
    std::string high = fmt::format("{:.15g}", range.high);
    const char* kind = range.whole ? "整数" : "数";
    return fail(fmt::format("须为 {} 到 {} 之间的{}", low, high, kind),
                fmt::format("must be a {} from {} to {}", range.whole ? "whole number" : "number",
                            low, high));
}

Result<double> checked(double value, const NumberRange& range) {
    // NaN compares false with both limits, so only the isfinite test stops it.
    if (!std::isfinite(value) || value < range.low || value > range.high ||
        (range.whole && std::trunc(value) != value))
        return refused(range);
    return value;
}

}  // namespace

Result<double> number_within(std::string_view text, const NumberRange& range) {
    // from_chars takes a minus sign but no plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    double value = 0;
    // Parsing stops at the first character that does not fit, so "12px" leaves end short of the
    // text's end and is refused.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reads "nan" and "inf" too: the check below refuses them.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return refused(range);
    return checked(value, range);
}

Result<double> json_number_within(const nlohmann::json& value, const NumberRange& range) {
    if (value.is_string()) return number_within(value.get_ref<const std::string&>(), range);
    // Refuses null, booleans, arrays and objects before get<double>, which throws on null.
    if (!value.is_number()) return refused(range);
    return checked(value.get<double>(), range);
}
