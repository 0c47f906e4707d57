// Showing files in the desktop's file manager.
#pragma once

#include <string>
#include <vector>

#include "app/result.h"

// Asks the file manager on the session bus to show the files (absolute
// paths) selected in their folder: org.freedesktop.FileManager1 ShowItems.
// Fails with the reason when there is no session bus or no file manager
// answers; a file manager the bus can start is started.
Status show_items_in_file_manager(const std::vector<std::string>& paths);
