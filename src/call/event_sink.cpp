/*
 * Passes payloads unchanged to the sink under two fixed event names.
 */
#include "call/event_sink.h"

void push_message(EventSink& sink, const std::string& payload) {
    sink.emit("message", payload);
}

void push_top_message(EventSink& sink, const std::string& payload) {
    sink.emit("top_message", payload);
}
