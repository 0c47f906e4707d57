#include "gateway/api_gateway.h"

#include <spdlog/spdlog.h>

#include <exception>

std::string api_gateway(GatewayEnv& env, const std::string& apiname, const std::string& args,
                        const std::string& extadata, HandlerLookup lookup) {
    Request request{env, args, extadata, AppCopnfigure{}, ApiBody{}};
    Handler handler = lookup(apiname);
    if (handler == nullptr) return request.reply.to_json();
    try {
        // Read inside the guard: whatever the settings file holds, the call answers.
        request.config = AppCopnfigure::init();
        handler(request);
    } catch (const std::exception& error) {
        // A handler bug must still answer the page instead of leaving its call hanging.
        spdlog::error("command {} stopped: {}", apiname, error.what());
        request.reply = ApiBody{500, std::string("内部错误: ") + error.what(), std::nullopt};
    }
    return request.reply.to_json();
}
