#include "provision/runtime.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "app/deployment.h"
#include "platform/descriptor.h"
#include "platform/file_checks.h"
#include "platform/runtime_archive.h"
#include "provision/permissions.h"
#include "provision/signed_download.h"
#include "provision/unpack.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTools[] = {"ffmpeg", "ffprobe", "ffplay"};

std::mutex& provisioning_lock() {
    static std::mutex lock;
    return lock;
}

// A regular file (through links) that nobody may run: a tool unpacked by an
// installation that ended before its permission step.
bool not_executable(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

// Why the runtime must be installed, or "" when it is in place.
std::string reason_to_install(const std::string& tool_dir) {
    if (!entry_exists(tool_dir + "/ffmpeg")) return "ffmpeg not found";
    if (entry_exists(tool_dir + "/" + kInstallMarker)) return "runtime installation incomplete";
    for (const char* tool : kTools)
        if (not_executable(tool_dir + "/" + tool)) return std::string(tool) + " not executable";
    return "";
}

Status write_marker(const std::string& path) {
    Descriptor marker = open_for_writing(path, 0644, /*follow_link=*/false);
    if (!marker.valid() || !marker.close()) return fail("无法写入文件 " + path);
    return done();
}

// The tool folder must be writable before an archive of many megabytes is fetched for it.
Status prepare_tool_dir(const std::string& tool_dir) {
    std::error_code error;
    fs::create_directories(tool_dir, error);
    if (error || ::access(tool_dir.c_str(), W_OK) != 0) return fail("无法写入文件夹 " + tool_dir);
    return done();
}

}  // namespace

std::string runtime_archive_url(const std::string& download_base) {
    // The folder 运行环境, percent-encoded in UTF-8.
    return download_base + "/%E8%BF%90%E8%A1%8C%E7%8E%AF%E5%A2%83/" + runtime_archive_name();
}

RuntimeSettings runtime_settings(const std::string& tool_dir) {
    RuntimeSettings settings;
    settings.tool_dir = tool_dir;
    settings.archive_url = runtime_archive_url(download_base());
    settings.signing_key = signing_key();
    return settings;
}

void provision_runtime(const RuntimeSettings& settings, const RuntimeNotices& notices) {
    std::lock_guard lock(provisioning_lock());
    const std::string& tool_dir = settings.tool_dir;
    std::string reason = reason_to_install(tool_dir);
    if (reason.empty()) return;

    spdlog::info("{}", reason);
    notices.warning("缺少必要的运行环境，正在进行下载安装");
    auto stage = [&](const char* name) {
        if (notices.stage) notices.stage(name);
    };
    auto give_up = [&](const std::string& why) {
        spdlog::error("运行环境安装失败：{}", why);
        notices.progress(0);  // closes the progress dialog
        notices.error("运行环境安装失败：" + why);
        stage("failed");
    };

    if (auto ready = prepare_tool_dir(tool_dir); !ready) return give_up(ready.error());
    auto work = download_folder();
    if (!work) return give_up("无法创建临时文件夹");
    std::string archive = (*work)->path() + "/" + runtime_archive_name();
    PercentSteps steps([&](uint64_t percent) { notices.progress(percent); });
    auto fetched = download_verified(settings.archive_url, archive, settings.signing_key,
                                     std::ref(steps), settings.limits);
    if (!fetched) return give_up(fetched.error());
    // Unpacking and the pause after it take a while without a dialog.
    stage("installing");

    // Until the marker is gone, a start after a kill installs again.
    std::string marker = tool_dir + "/" + kInstallMarker;
    if (auto marked = write_marker(marker); !marked) return give_up(marked.error());
    remove_unpack_leftovers(tool_dir);
    // A failure stops unpacking; the permission step still runs and logs what
    // is missing, and the marker stays so that the next start tries again.
    auto unpacked = unpack_archive(archive, tool_dir, settings.unpack_limits,
                                   {std::begin(kTools), std::end(kTools)});
    if (!unpacked) give_up(unpacked.error());

    std::this_thread::sleep_for(settings.settle_pause);
    for (const char* tool : kTools) make_executable_logged(tool_dir + "/" + tool, tool);
    if (unpacked) {
        std::error_code ignored;
        fs::remove(marker, ignored);
        stage("installed");
    }
}
