// Cuts a stream of text that arrives in pieces into lines.
#pragma once

#include <string>
#include <string_view>

class LineSplitter {
  public:
    // Hands on_line each line the text completes. A line feed ends a line
    // and a carriage return before it is dropped.
    template <typename OnLine>
    void feed(std::string_view text, OnLine on_line) {
        for (size_t newline; (newline = text.find('\n')) != std::string_view::npos;) {
            pending_.append(text.substr(0, newline));
            text.remove_prefix(newline + 1);
            on_line(take_line());
        }
        pending_.append(text);
    }

    // At the stream's end: a last line without a line feed still counts.
    template <typename OnLine>
    void finish(OnLine on_line) {
        if (!pending_.empty()) on_line(take_line());
    }

  private:
    std::string take_line() {
        std::string line = std::move(pending_);
        pending_.clear();
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }

    std::string pending_;
};
