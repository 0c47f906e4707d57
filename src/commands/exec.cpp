#include "commands/exec.h"

#include <string>
#include <unordered_map>

#include "commands/provision.h"
#include "commands/service_commands.h"
#include "commands/settings.h"
#include "commands/softinfo.h"

void cmd_exec(Request& request) {
    // Sub-commands of the modules that serve "exec", matched byte for byte.
    static const std::unordered_map<std::string, Handler> table = {
        {"GetDeviceCode", exec_get_device_code},
        {"GetTrialData", exec_get_trial_data},
        {"GetRechargePrices", exec_get_recharge_prices},
        {"GetPayInfo", exec_get_pay_info},
        {"GetPayStatus", exec_get_pay_status},
        {"OpenUrl", exec_open_url},
        {"GetHelpUrl", exec_get_help_url},
        {"RunSoft", exec_run_soft},
        {"Loaded", cmd_exec_loaded},
    };
    auto found = table.find(request.args);
    if (found != table.end()) found->second(request);
    // An unknown sub-command gets the default reply.
}
