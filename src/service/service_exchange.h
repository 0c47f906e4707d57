// Plain exchanges with the maker's service: where a path goes, the common
// headers, GET and POST.
#pragma once

#include <string>

#include "app/result.h"
#include "service/service_call.h"

// Where a path goes: unchanged when it holds "http://" or "https://" anywhere,
// otherwise appended to the service base address as it stands.
std::string get_real_url(const std::string& path);

// POSTs body unchanged with the common headers; the reply body whatever the
// HTTP status, or the client's error (also when the call's limits are passed).
Result<std::string> post(const std::string& path, const std::string& body,
                         const ServiceCall& call = ServiceCall());

// The reply of get when the service cannot be reached.
inline constexpr const char* kMyResponse = R"({"message":"error","code":400})";

// GETs with the common headers; the reply body whatever the HTTP status, or
// kMyResponse when it could not be fetched within the call's limits.
std::string get(const std::string& path, const ServiceCall& call = ServiceCall());
