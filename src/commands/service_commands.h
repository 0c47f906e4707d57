// The "exec" sub-commands that reach the maker's service or the browser, and
// "http_get".
#pragma once

#include "call/request.h"

void exec_get_device_code(Request& request);
void exec_get_trial_data(Request& request);
void exec_get_recharge_prices(Request& request);
void exec_get_pay_info(Request& request);
void exec_get_pay_status(Request& request);
// "OpenUrl": the address (extadata) in the default browser; 400 with the
// reason when it is no http(s) address or no browser took it.
void exec_open_url(Request& request);

void cmd_http_get(Request& request);

// Whether an address may go to the browser: http and https only.
bool is_web_address(const std::string& address);
