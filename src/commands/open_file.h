// Opening files and folders in the desktop's default applications.
#pragma once

#include "call/request.h"

// "openfile" and "opendirectory" hand the path (args) to the desktop opener;
// they answer 400 with the reason when the path is gone or no opener took it.
void cmd_openfile(Request& request);
void cmd_opendirectory(Request& request);
// "打开文件夹" of a result: the file manager shows the file (args) selected;
// when none answers, the file's folder opens in the default application.
// Answers how it was shown ("file_manager" or "folder"), or 400 with the
// reason when neither could be done.
void cmd_showinfolder(Request& request);
