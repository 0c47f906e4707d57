#include "provision/permissions.h"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

std::string debug_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool make_executable_logged(const std::string& path, const std::string& shown) {
    if (::chmod(path.c_str(), 0755) == 0) {
        spdlog::info("设置权限成功：{}", debug_quoted(shown));
        return true;
    }
    int code = errno;
    spdlog::info("设置权限失败：{} ->{}", debug_quoted(shown),
                 "Os { code: " + std::to_string(code) +
                     ", message: " + debug_quoted(std::strerror(code)) + " }");
    return false;
}
