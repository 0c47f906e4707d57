// Opening files and folders in the desktop's default applications.
#pragma once

#include "gateway/request.h"

// Opens the path and reports the outcome on standard output or error. Returns
// an error text only when the opener could not be started.
std::string open_file_with_default_app(const std::string& path);

void cmd_openfile(Request& request);
void cmd_opendirectory(Request& request);
