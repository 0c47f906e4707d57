#include "commands/open_file.h"

#include <iostream>
#include <nlohmann/json.hpp>

#include "platform/open.h"

std::string open_file_with_default_app(const std::string& path) {
    OpenResult result = open_with_default_app(path);
    if (!result.started) return result.error;
    if (result.exit_status == 0) {
        std::cout << "File opened successfully" << std::endl;
    } else {
        // The JSON form writes the path quoted with its special characters escaped.
        std::cerr << "Failed to open file: "
                  << nlohmann::json(path).dump(-1, ' ', false,
                                               nlohmann::json::error_handler_t::replace)
                  << std::endl;
    }
    return "";
}

void cmd_openfile(Request& request) {
    open_file_with_default_app(request.args);
}

// The pages offer an "open folder" button; the default file manager shows it.
void cmd_opendirectory(Request& request) {
    open_file_with_default_app(request.args);
}
