// The machine facts for the home page and the (empty) list of the maker's
// other programs.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/result.h"
#include "call/request.h"

// One entry of the software list; members in this order.
struct CySoftItem {
    uint64_t id = 0;
    std::string uuid;
    std::string name;
    std::string exe;
    std::string url;

    nlohmann::ordered_json to_json() const;
};

// This system offers no other programs: always empty.
std::vector<CySoftItem> soft_list();
// Starts the entry with this uuid; fails with "unknown" when there is none.
Status open_soft(const std::vector<CySoftItem>& list, const std::string& uuid);

void cmd_get_device_info(Request& request);
void cmd_softinfo(Request& request);
void exec_run_soft(Request& request);
