#include "commands/provision.h"

#include "provision/runtime.h"
#include "provision/version_check.h"

namespace {

constexpr const char* kDownloadTitle = "正在下载必要的运行环境";

}  // namespace

void cmd_exec_loaded(Request& request) {
    request.reply.code = 200;
    request.reply.data = "PageLoad";  // plain text, not a Base64 payload
    RuntimeNotices notices{
        [&](const std::string& text) {
            request.post({"warning", text, ""});
        },
        [&](uint64_t percent) {
            request.post({"WebProcess", std::to_string(percent), kDownloadTitle});
        },
        [&](const std::string& text) {
            request.post({"error", text, ""});
        },
        [&](const char* stage) {
            request.post({"RuntimeInstall", stage, ""});
        },
    };
    provision_runtime(runtime_settings(request.tool().directory), notices);
}

void cmd_upgrade_soft(Request& request) {
    // Success keeps the default envelope; a failure tells the header why.
    Status upgraded = upgrade_soft(updater_settings());
    if (!upgraded) {
        request.reply.code = 500;
        request.reply.message = upgraded.error();
    }
}

void cmd_check_update(Request& request) {
    auto newer = ask_updater(updater_settings());
    if (!newer) {
        request.reply.code = 500;
        request.reply.message = "无法检查更新：" + newer.error();
        return;
    }
    request.reply.set_result(*newer ? kNewerVersion : kLatestVersion);
}

void start_version_check(GatewayEnv& env) {
    if (env.background == nullptr) return;
    // The task captures the sink alone, which must outlive it; the request may be gone by then.
    EventSink& sink = env.sink;
    env.background->submit([&sink] {
        check_version(updater_settings(), [&sink] {
            push_top_message(sink,
                             ApiBodyData{"HaveNewVersion", "", "有新的版本，请升级"}.to_json());
        });
    });
}
