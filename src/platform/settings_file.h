// The user's settings file in the user's configuration folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A settings file is a few dozen bytes; anything far larger is not one.
inline constexpr size_t kLargestSettingsFile = 1 << 20;

struct AppCopnfigure {
    bool gpu = false;
    std::string current_path = "./";
    uint32_t split_sec = 3600;

    // Reads the settings file; any missing, mistyped, duplicated or out-of-range
    // member makes the whole file count as absent (defaults), and so does a
    // file that is not a regular file or is larger than kLargestSettingsFile.
    // Never writes, never blocks, never throws.
    static AppCopnfigure init();
    // Replaces the file's contents. A failed write leaves the previous file whole;
    // a file the user may not write is left as it is.
    void save() const;

    std::string to_json() const;
    // nullopt when the text is not a valid settings record.
    static std::optional<AppCopnfigure> from_json(const std::string& text);

    bool operator==(const AppCopnfigure&) const = default;
};

// Makes sure the settings folder exists and returns the path of "config.json".
// Empty when the folder cannot be determined or created.
std::string initConfigFile();
