/*
 * Sets a fixed mode on a file and logs either outcome, leaving it to the caller to act on the
 * result.
 */
#include "provision/permissions.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/text.h"

bool make_executable_logged(const std::string& path, const std::string& shown) {
    if (::chmod(path.c_str(), 0755) == 0) {
        spdlog::info("设置权限成功：{}", quoted_form(shown));
        return true;
    }
    // Copied first, since later calls may change errno.
    int code = errno;
    spdlog::info("设置权限失败：{} ->{}", quoted_form(shown),
                 "Os { code: " + std::to_string(code) +
                     ", message: " + quoted_form(std::strerror(code)) + " }");
    return false;
}
