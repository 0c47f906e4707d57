// Where native code sends named events for the page.
#pragma once

#include <string>

class EventSink {
  public:
    virtual ~EventSink() = default;
    // Sends the event to every window. Must be callable from any thread;
    // a failure to deliver is dropped silently.
    virtual void emit(const std::string& event, const std::string& payload) = 0;
};

// The "message" event: progress, failures, files taken in, a chosen folder.
void push_message(EventSink& sink, const std::string& payload);
// The "top_message" event: announcements for the header.
void push_top_message(EventSink& sink, const std::string& payload);
