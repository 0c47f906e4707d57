// Commands that bring files into the program: drops, file and folder dialogs.
#pragma once

#include <string>
#include <vector>

#include "call/request.h"

// Builds a record for each path and sends them in "AddSelectFile" events as
// they come, in the order of the paths; paths without a record are logged and
// left out.
void take_files_in(const Request& request, const std::vector<std::string>& paths);

void cmd_drop_files(Request& request);
void cmd_selectlocationfile(Request& request);
void cmd_selectlocationfilefolder(Request& request);
void cmd_selectdirectory(Request& request);

// Replies with the stream facts of each path of a JSON list, in its order:
// [{"filepath", "facts": {...}} or {"filepath", "error"}]. The facts hold the
// "stamp" of the file they were read from, for the jobs planned with them.
void cmd_describe_media(Request& request);
