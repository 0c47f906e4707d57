// The single command entry point of the page.
#pragma once

#include <string>

#include "call/request.h"

// The handler registered under exactly this name, or nullptr.
Handler find_handler(const std::string& apiname);
using HandlerLookup = Handler (*)(const std::string& apiname);

// Runs one invocation and returns the serialised reply envelope. Never throws:
// every outcome is expressed in the envelope or in events. The handlers come
// from the dispatch table unless another lookup is given (tests).
std::string api_gateway(GatewayEnv& env, const std::string& apiname, const std::string& args,
                        const std::string& extadata, HandlerLookup lookup = find_handler);
