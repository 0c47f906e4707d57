// Collects the default logger's lines in memory while alive. The sink keeps
// its own lock, so a test may read while other threads still log.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

class LogCapture {
  public:
    LogCapture() : saved_(spdlog::default_logger()), sink_(std::make_shared<TextSink>()) {
        sink_->set_pattern("[%l] %v");
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::info);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(saved_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return sink_->copy(); }

    // How many times `line` occurs in what was logged so far.
    size_t count(const std::string& line) const {
        std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    }

  private:
    class TextSink : public spdlog::sinks::base_sink<std::mutex> {
      public:
        std::string copy() {
            std::lock_guard<std::mutex> lock(mutex_);
            return text_;
        }

      protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            spdlog::memory_buf_t line;
            formatter_->format(msg, line);
            text_.append(line.data(), line.size());
        }
        void flush_() override {}

      private:
        std::string text_;
    };

    std::shared_ptr<spdlog::logger> saved_;
    std::shared_ptr<TextSink> sink_;
};
