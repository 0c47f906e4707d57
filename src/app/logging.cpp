/*
 * Sends the process-wide spdlog logger either to nowhere or to one file. Both functions work by
 * replacing spdlog's default logger, so code that logs through spdlog's free functions needs no
 * handle. The file logger is installed last, once folder, file and format are ready, so a failure
 * leaves the earlier logger in place.
 */
#include "app/logging.h"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <iostream>

namespace {

// Level names in capitals, as the log's readers expect ("WARN", not "warning").
class UpperLevelFlag : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        // Indexed by spdlog's level number, so the order must follow its enum; critical, the sixth
        // level, is also written as ERROR.
        static const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "ERROR", "OFF"};
        std::string_view name = names[msg.level];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperLevelFlag>();
    }
};

}  // namespace

void silence_logging() {
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        "silent", std::make_shared<spdlog::sinks::null_sink_mt>()));
}

bool set_up_logging(const std::string& log_path) {
    if (log_path.empty()) return false;
    std::shared_ptr<spdlog::sinks::basic_file_sink_mt> sink;
    try {
        // The flag is added before set_pattern, which compiles the pattern and looks up custom
        // flags then.
        auto formatter = std::make_unique<spdlog::pattern_formatter>();
        // Local ISO 8601 time with microseconds and UTC offset.
        formatter->add_flag<UpperLevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%f%z [%*] - %v");
        std::filesystem::path parent = std::filesystem::path(log_path).parent_path();
        // A bare file name has no parent, and there is no folder to create.
        if (!parent.empty()) std::filesystem::create_directories(parent);
        sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(log_path, /*truncate=*/false);
        sink->set_formatter(std::move(formatter));
    } catch (const std::exception& error) {
        std::cerr << "Failed to create file appender: " << error.what() << std::endl;
        return false;
    }
    auto logger = std::make_shared<spdlog::logger>("file", sink);
    logger->set_level(spdlog::level::info);
    // Same level as the threshold above, so each record written is flushed at once.
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(logger);
    return true;
}
