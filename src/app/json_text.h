// JSON text in the one compact form the program writes everywhere.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

// Compact JSON text of any value; non-ASCII characters are written as they
// are, invalid UTF-8 is replaced rather than thrown on.
std::string dump_compact(const nlohmann::ordered_json& value);
