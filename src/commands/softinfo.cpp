/*
 * Answers the page's questions about the machine and the software list. As soft_list is empty,
 * cmd_softinfo replies with no entries and exec_run_soft ends in the "unknown" failure.
 */
#include "commands/softinfo.h"

#include <spdlog/spdlog.h>

#include "service/system_info.h"

nlohmann::ordered_json CySoftItem::to_json() const {
    return {{"id", id}, {"uuid", uuid}, {"name", name}, {"exe", exe}, {"url", url}};
}

std::vector<CySoftItem> soft_list() {
    return {};
}

Status open_soft(const std::vector<CySoftItem>& list, const std::string& uuid) {
    for (const auto& item : list) {
        // Entries would be started here; the list of this system is empty.
        if (item.uuid == uuid) return done();
    }
    return fail("unknown");
}

void cmd_get_device_info(Request& request) {
    auto info = get_system_info();
    if (!info) {
        request.reply.code = 500;
        request.reply.message = info.error();
        return;
    }
    ApiBodyData payload;
    payload.obj = info->to_json();
    request.reply.set_payload(payload);
}

void cmd_softinfo(Request& request) {
    ApiBodyData payload;
    // Made an array before the loop, so that an empty list is sent as [] and not as the default
    // value.
    payload.obj = nlohmann::ordered_json::array();
    for (const auto& item : soft_list()) payload.obj.push_back(item.to_json());
    request.reply.set_payload(payload);
}

void exec_run_soft(Request& request) {
    auto opened = open_soft(soft_list(), request.extadata);
    // The failure reaches the log only; the reply is not changed.
    if (!opened) spdlog::error("An error occurred: {}", opened.error());
}
