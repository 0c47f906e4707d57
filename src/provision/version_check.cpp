#include "provision/version_check.h"

#include <spdlog/spdlog.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/constants.h"
#include "app/deployment.h"
#include "app/text.h"
#include "platform/descriptor.h"
#include "platform/file_checks.h"
#include "platform/process.h"
#include "platform/program_dir.h"
#include "provision/permissions.h"
#include "provision/signed_download.h"

namespace fs = std::filesystem;

namespace {

// Writes bytes as decimal numbers, so error output that is not valid text can still be logged:
// "no" and a line feed become [110, 111, 10]. The unsigned cast keeps bytes above 127 from
// printing as negative numbers.
std::string byte_list(const std::string& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(static_cast<unsigned char>(bytes[i]));
    }
    return out + "]";
}

// Downloads the updater under a private name beside its final place and
// renames it into place only once verified and executable, so an interrupted
// or refused download never leaves a file at the updater path to be run later.
bool fetch_updater(const UpdaterSettings& settings, const std::string& updater) {
    // Sharing the folder with the final path keeps the rename on one file system, where it swaps
    // the whole file in at once.
    std::string pattern = settings.program_dir + "/.upgrade.part-XXXXXX";
    // Only the name is wanted: the download writes the file afresh.
    if (!Descriptor::create_unique(pattern).valid()) {
        spdlog::info("版本检查报错了：无法写入文件夹 {}", quoted_form(settings.program_dir));
        return false;
    }
    PercentSteps steps([](uint64_t percent) { spdlog::info("正在下载升级程序:{}%", percent); });
    auto fetched = download_verified(settings.updater_url, pattern, settings.signing_key,
                                     std::ref(steps), settings.limits);
    if (!fetched) {
        spdlog::info("版本检查报错了：升级程序未能安装：{}", fetched.error());
        return false;
    }
    // Must come before the rename: once the file has the updater's name, a later check_version
    // runs it without fetching again.
    make_executable_logged(pattern, updater);
    std::error_code error;
    fs::rename(pattern, updater, error);
    if (error) {
        fs::remove(pattern, error);
        spdlog::info("版本检查报错了：无法保存升级程序 {}", quoted_form(updater));
        return false;
    }
    return true;
}

}  // namespace

std::string updater_url(const std::string& download_base) {
    return download_base + "/update/video-tools/upgrade";
}

UpdaterSettings updater_settings() {
    UpdaterSettings settings;
    settings.program_dir = get_current_path();
    settings.updater_url = updater_url(download_base());
    settings.signing_key = signing_key();
    settings.version = VERSION;
    return settings;
}

bool says_newer_version(const std::string& output) {
    return trim_blanks(output) == "1";
}

Result<bool> ask_updater(const UpdaterSettings& settings) {
    std::string updater = settings.program_dir + "/upgrade";
    if (!entry_exists(updater) && !fetch_updater(settings, updater))
        return fail("升级程序未能下载，请稍后再试");
    CapturedRun run = run_captured(updater, {"--check", "--version", settings.version});
    if (!run.started) {
        spdlog::info("版本检查报错了：{}", quoted_form(run.error));
        return fail("升级程序无法启动");
    }
    if (run.exit_status != 0) {
        spdlog::info("版本检查报错了：execution failed:{}", byte_list(run.err));
        return fail("升级程序没有回答（退出状态 " + std::to_string(run.exit_status) + "）");
    }
    return says_newer_version(to_utf8_lossy(run.out));
}

void check_version(const UpdaterSettings& settings, const std::function<void()>& on_newer_version) {
    auto newer = ask_updater(settings);
    if (newer && *newer) on_newer_version();
}

Status upgrade_soft(const UpdaterSettings& settings) {
    std::string updater = settings.program_dir + "/upgrade";
    CapturedRun run = run_captured(updater, {"--version", settings.version});
    if (!run.started) {
        spdlog::info("升级程序无法启动：{}", quoted_form(run.error));
        return fail("升级程序无法启动，请稍后再试");
    }
    if (run.exit_status != 0) {
        spdlog::info("升级失败：升级程序退出状态 {}", run.exit_status);
        return fail("升级没有完成（升级程序退出状态 " + std::to_string(run.exit_status) + "）");
    }
    return done();
}
