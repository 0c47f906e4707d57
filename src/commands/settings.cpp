#include "commands/settings.h"

#include "app/deployment.h"
#include "commands/provision.h"
#include "media/run/ffmpeg.h"

void cmd_version(Request& request) {
    request.reply.set_result(VERSION);
    start_version_check(request.env);
}

void cmd_getgpustatus(Request& request) {
    request.reply.set_result(request.config.gpu ? "1" : "0");
}

void cmd_setgpustatus(Request& request) {
    // Only an exact "true" asks for the probe; anything else switches it off.
    const bool asked = request.args == "true";
    request.config.gpu = asked && get_gpu_support(request.tool());
    request.config.save();
    // The page's switch goes back to off; the user is told why.
    if (asked && !request.config.gpu) request.post({"warning", kNoGpuEncoderText, ""});
}

void cmd_getdefaultsplitsec(Request& request) {
    request.reply.set_result(std::to_string(request.config.split_sec));
}

std::optional<uint32_t> parse_split_seconds(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

void cmd_setdefaultsplitsec(Request& request) {
    auto seconds = parse_split_seconds(request.args);
    if (!seconds || *seconds == 0) {
        // Nothing is stored: pieces of no length cannot be cut.
        request.reply.code = 400;
        request.reply.message = kSplitSecondsRefusedText;
        return;
    }
    request.config.split_sec = *seconds;
    request.config.save();
}

void store_settings(Request& request, const std::function<void(AppCopnfigure&)>& change) {
    auto store = [&] {
        // Reloaded so that changes saved since this command started are kept.
        request.config = AppCopnfigure::init();
        change(request.config);
        request.config.save();
    };
    if (request.env.settings_lane != nullptr)
        request.env.settings_lane->run_and_wait(store);
    else
        store();
}

void cmd_getdefaultdirectory(Request& request) {
    request.reply.set_result(request.config.current_path);
}

void exec_get_help_url(Request& request) {
    request.reply.set_result(help_url());
}
