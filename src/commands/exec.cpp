#include "commands/exec.h"

#include <string>
#include <unordered_map>

#include "commands/provision.h"

void cmd_exec(Request& request) {
    // Sub-commands of the modules that serve "exec", matched byte for byte.
    static const std::unordered_map<std::string, Handler> table = {
        {"Loaded", cmd_exec_loaded},
    };
    auto found = table.find(request.args);
    if (found != table.end()) found->second(request);
    // An unknown sub-command gets the default reply.
}
