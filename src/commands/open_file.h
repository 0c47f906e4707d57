// Opening files and folders in the desktop's default applications.
#pragma once

#include "call/request.h"

// Opens the path and reports the outcome on standard output or error. Returns
// an error text only when the opener could not be started.
std::string open_file_with_default_app(const std::string& path);

void cmd_openfile(Request& request);
void cmd_opendirectory(Request& request);
// "打开文件夹" of a result: the file manager shows the file (args) selected;
// when none answers, the file's folder opens in the default application.
// Answers how it was shown ("file_manager" or "folder"), or 400 with the
// reason when neither could be done.
void cmd_showinfolder(Request& request);
