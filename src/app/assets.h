// The front end packed into the executable.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct AssetEntry {
    const char* path;  // "/" + file name
    const unsigned char* brotli;
    size_t size;
};

// The table made at build time (linked into the windowed program only).
std::span<const AssetEntry> embedded_assets();

// The decompressed file stored under path, or nullopt when absent or corrupt.
std::optional<std::string> load_asset(std::span<const AssetEntry> table, std::string_view path);

// Content type for a file name, by its extension.
std::string content_type_for(std::string_view path);
