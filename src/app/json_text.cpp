/*
 * Serialises JSON on one line, keeping keys in insertion order.
 */
#include "app/json_text.h"

std::string dump_compact(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
