#include "gateway/command_router.h"

#include "gateway/api_gateway.h"

bool writes_settings(const std::string& apiname) {
    // "selectdirectory" waits for a dialog first; it stores its folder through
    // the same lane once the user has chosen (see store_settings).
    return apiname == "setgpustatus" || apiname == "setdefaultsplitsec";
}

bool only_describes_files(const std::string& apiname) {
    // Choosing files in a dialog also describes them, but waits for the user
    // first; it stays on the pool.
    return apiname == "getvideoinfo" || apiname == "describe_media" || apiname == "drop_files";
}

void CommandRouter::start(const std::string& apiname, const std::string& args,
                          const std::string& extadata,
                          std::function<void(const std::string&)> done) {
    GatewayEnv& env = env_;
    auto run = [&env, apiname, args, extadata, done = std::move(done)] {
        done(api_gateway(env, apiname, args, extadata));
    };
    if (env_.settings_lane != nullptr && writes_settings(apiname))
        env_.settings_lane->submit(std::move(run));
    else if (only_describes_files(apiname))
        short_runs_.submit(std::move(run));
    else
        pool_.submit(std::move(run));
}
