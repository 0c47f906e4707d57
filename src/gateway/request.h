// Everything one gateway invocation hands to its handler.
#pragma once

#include <string>

#include "app/constants.h"
#include "app/ordered_lane.h"
#include "gateway/api_body.h"
#include "gateway/event_sink.h"
#include "platform/dialogs.h"

// Facilities that outlive single invocations, owned by the shell or the
// command-line front end.
struct GatewayEnv {
    EventSink& sink;
    Dialogs& dialogs;
    // Where changes of the stored settings take their turn; none when only one
    // command runs at a time (the command-line mode, tests).
    OrderedLane* settings_lane = nullptr;
};

struct Request {
    GatewayEnv& env;
    std::string args;
    std::string extadata;
    AppCopnfigure config;  // loaded afresh for every invocation
    ApiBody reply;

    // Sends a "message" event whose payload is the given record.
    void post(const ApiBodyData& payload) const { push_message(env.sink, payload.to_json()); }
};

using Handler = void (*)(Request&);
