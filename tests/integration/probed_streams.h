// A finished file's streams as ffprobe reads them, for tests that check
// results field by field.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace probed {

// One stream of a result as ffprobe reads it.
struct Held {
    std::string
        kind;  // "video", "audio", "subtitle", "attachment"; "cover" for an attached picture
    std::string codec;
    std::string language;  // empty for none or "und"
    bool operator==(const Held&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Held& held) {
    return out << held.kind << ":" << held.codec << "(" << held.language << ")";
}

inline nlohmann::json probe(const std::filesystem::path& path) {
    CapturedRun run = run_captured("ffprobe", {"-v", "error", "-show_streams", "-show_chapters",
                                               "-show_format", "-of", "json", path.string()});
    EXPECT_EQ(run.exit_status, 0) << run.err;
    return nlohmann::json::parse(run.out, nullptr, false);
}

inline std::string language_of(const nlohmann::json& stream) {
    std::string language = stream.value("tags", nlohmann::json::object()).value("language", "");
    return language == "und" ? "" : language;
}

inline std::vector<Held> held_streams(const nlohmann::json& probed) {
    std::vector<Held> held;
    for (const auto& stream : probed["streams"]) {
        std::string kind = stream.value("codec_type", "");
        if (kind == "data") continue;
        if (stream["disposition"].value("attached_pic", 0) == 1) kind = "cover";
        held.push_back({kind, stream.value("codec_name", ""), language_of(stream)});
    }
    return held;
}

}  // namespace probed
