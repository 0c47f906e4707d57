// Base64 and digests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard alphabet with "=" padding, no line breaks.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);
// MD5 of the bytes as 32 upper-case hexadecimal digits.
std::string md5_upper_hex(std::string_view bytes);
