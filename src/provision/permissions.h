// Making downloaded tools executable, with the log lines that record it.
#pragma once

#include <string>

// Sets the mode of path to 0755 and logs "设置权限成功：" or "设置权限失败："
// with shown (in quotes) and the error. Returns whether it worked.
bool make_executable_logged(const std::string& path, const std::string& shown);
