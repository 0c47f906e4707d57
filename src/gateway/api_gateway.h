// The single command entry point of the page.
#pragma once

#include <string>

#include "call/request.h"

// Runs one invocation and returns the serialised reply envelope. Never throws:
// every outcome is expressed in the envelope or in events.
std::string api_gateway(GatewayEnv& env, const std::string& apiname, const std::string& args,
                        const std::string& extadata);

// The handler registered under exactly this name, or nullptr.
Handler find_handler(const std::string& apiname);
