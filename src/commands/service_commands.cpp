#include "commands/service_commands.h"

#include <spdlog/spdlog.h>

#include <iostream>
#include <optional>

#include "app/diagnostics.h"
#include "app/text.h"
#include "platform/open.h"
#include "service/device_identity.h"
#include "service/http_request.h"

namespace {

// One encrypted exchange with the current service key, within the limits of
// one call; nullopt when the service could not be reached in time or answered
// with something unreadable.
std::optional<std::string> encrypted_call(Request& request, const std::string& path,
                                          const nlohmann::ordered_json& payload) {
    ServiceCall call = request.env.service_calls.start();
    DataInfo info = DataInfo::New(call);
    auto body = getPackageString(payload, info.key);
    if (!body) {
        spdlog::warn("{} not sent: {}", path, body.error());
        return std::nullopt;
    }
    auto result = url_request(path, *body, call);
    if (!result) {
        spdlog::warn("{} failed: {}", path, result.error());
        return std::nullopt;
    }
    return *result;
}

// The result becomes the reply's obj; without one the reply stays the default.
void reply_with(Request& request, const std::optional<std::string>& result) {
    if (result) request.reply.set_result(*result);
}

bool starts_with_ignoring_case(const std::string& text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

void exec_get_device_code(Request& request) {
    request.reply.set_result(GetDeviceCode());
}

void exec_get_trial_data(Request& request) {
    reply_with(request, encrypted_call(request, "getTrial", HEART().to_json()));
}

void exec_get_recharge_prices(Request& request) {
    reply_with(request, encrypted_call(request, "video/recharge/price", HEART().to_json()));
}

void exec_get_pay_info(Request& request) {
    auto result = encrypted_call(request, "video/recharge/payIt", {{"card_id", request.extadata}});
    if (!result) return;
    print_out("dec: " + quoted_form(*result));
    // The service refuses an order with a bare 400: the page then shows no code.
    if (*result == "400") result->clear();
    request.reply.set_result(*result);
}

void exec_get_pay_status(Request& request) {
    reply_with(request, encrypted_call(request, "video/recharge/payIt/query",
                                       {{"order_no", request.extadata}}));
}

bool is_web_address(const std::string& address) {
    if (!starts_with_ignoring_case(address, "http://") &&
        !starts_with_ignoring_case(address, "https://"))
        return false;
    // Blanks and control characters have no place in an address.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

void exec_open_url(Request& request) {
    // The addresses come from the service's banner list, which this program
    // does not control: only web pages may go to the browser.
    if (!is_web_address(request.extadata)) {
        spdlog::warn("refused to open an address that is not http or https: {}",
                     quoted_form(request.extadata));
        request.reply.code = 400;
        request.reply.message = request.extadata.empty() ? "无法打开网页：没有网址"
                                                         : "无法打开网页：" + request.extadata +
                                                               "（只能打开 http 或 https 网址）";
        return;
    }
    OpenResult opened = open_with_default_app(request.extadata);
    if (opened.opened()) return;
    if (!opened.started) spdlog::warn("the browser could not be started: {}", opened.error);
    request.reply.code = 400;
    request.reply.message = "无法打开网页：" + request.extadata + "（系统中没有能打开它的浏览器）";
}

void cmd_http_get(Request& request) {
    request.reply.set_result(get(request.args, request.env.service_calls.start()));
}
