// Small text helpers shared across modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

bool is_valid_utf8(std::string_view text);
// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);
// The text without blanks (spaces, tabs, line ends) at either end.
std::string trim_blanks(std::string_view text);

// A decimal number of digits only (no sign, no blanks) that fits 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view text);

// Orders names the way people count: runs of digits compare by their value
// ("第2集" before "第10集", "01" … "05"), everything else byte by byte.
bool natural_less(std::string_view a, std::string_view b);
