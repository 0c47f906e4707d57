// Commands that read or change the user's settings, and the version.
#pragma once

#include <functional>

#include "call/request.h"

void cmd_version(Request& request);
void cmd_getgpustatus(Request& request);
void cmd_setgpustatus(Request& request);
void cmd_getdefaultsplitsec(Request& request);
void cmd_setdefaultsplitsec(Request& request);
void cmd_getdefaultdirectory(Request& request);
// "exec" "GetHelpUrl": the help page address this program was deployed with.
void exec_get_help_url(Request& request);

// Why the GPU switch stays off.
inline constexpr const char* kNoGpuEncoderText = "未检测到可用的 NVIDIA 编码器";
// The answer's message when a split interval is not stored.
inline constexpr const char* kSplitSecondsRefusedText = "分割间隔须为大于 0 的整数秒";

// Applies change to the settings as they are stored now and saves them, in turn
// with the other setting commands when the environment has a lane for them.
void store_settings(Request& request, const std::function<void(AppCopnfigure&)>& change);

// Reads an unsigned 32-bit decimal ("+" allowed, nothing else); nullopt otherwise.
std::optional<uint32_t> parse_split_seconds(const std::string& text);
