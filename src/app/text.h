// Small text helpers shared across modules.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

bool is_valid_utf8(std::string_view text);
// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// The text without blanks (spaces, tabs, line ends) at either end.
std::string_view trim_blanks(std::string_view text);
// The text with A to Z made lower-case; other bytes stay as they are.
std::string ascii_lower(std::string text);

// The code point of the UTF-8 sequence at i and the sequence's length; an
// invalid sequence counts as its first byte alone, taken as that code point.
size_t decode_utf8_at(std::string_view text, size_t i, uint32_t& code_point);

// The text as the diagnostics print it: in double quotes, with quotes and
// backslashes escaped and invisible or cursor-moving characters written as
// \n, \t, \r, \0 or \u{hex}.
std::string quoted_form(std::string_view text);
// A file name as a terminal shows it: as it is when every character prints
// plainly; otherwise its quoted form, with each byte that is not part of
// UTF-8 written as \xHH, so that the name can be typed back exactly.
std::string shown_name(std::string_view name);
// ["a", "b"]: each item in its quoted form.
std::string quoted_list(const std::vector<std::string>& items);

// A whole decimal number filling the text, by std::from_chars' rules (a minus
// sign for signed types; no plus sign, no blanks).
template <typename Number>
std::optional<Number> whole_number(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A decimal number of digits only (no sign, no blanks) that fits 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view text);

// Orders names the way people count: runs of digits compare by their value
// ("第2集" before "第10集", "01" … "05"), everything else byte by byte.
bool natural_less(std::string_view a, std::string_view b);
