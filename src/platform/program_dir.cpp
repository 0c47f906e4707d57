/*
 * Cuts the running executable's path down to its folder, with "." as the fallback.
 */
#include "platform/program_dir.h"

#include "app/text.h"
#include "platform/folders.h"

std::string program_dir_of(const std::string& executable) {
    auto slash = executable.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/tool" gives "/", where a plain cut would give empty text; "/opt/app/tool" gives
    // "/opt/app".
    std::string parent = slash == 0 ? "/" : executable.substr(0, slash);
    if (parent.empty() || !is_valid_utf8(parent)) return ".";
    return parent;
}

std::string get_current_path() {
    auto executable = executable_path();
    return executable ? program_dir_of(*executable) : ".";
}
