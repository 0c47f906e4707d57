// The app:// scheme: files of the embedded front end, decompressed on request.
#include <cctype>
#include <cstring>
#include <string>

#include "app/assets.h"
#include "app/deployment.h"
#include "shell/shell_parts.h"

namespace {

// The origin (scheme, host, port) of an http(s) address; empty for anything
// else, so a setting can never add its own directives to the policy.
std::string origin_of(const std::string& address) {
    for (const char* scheme : {"http://", "https://"}) {
        if (address.rfind(scheme, 0) != 0) continue;
        size_t start = std::strlen(scheme);
        size_t end = address.find('/', start);
        std::string origin = address.substr(0, end);
        if (end == start) return "";
        for (size_t i = start; i < origin.size(); ++i) {
            char c = origin[i];
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':')
                return "";
        }
        return origin;
    }
    return "";
}

// Scripts, frames and connections only from the app itself. Pictures may also
// come from https addresses and the service (banners, payment codes), and from
// data: addresses (stills are data URIs); styles may be inline, since the
// components set style attributes and the entry page carries its loading
// screen's style sheet.
const std::string& content_security_policy() {
    static const std::string policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' https: data: " +
        origin_of(service_base()) +
        "; font-src 'self' data:; connect-src 'self'; "
        "object-src 'none'; frame-src 'self'; base-uri 'self'; form-action 'self'";
    return policy;
}

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::string key =
        (path == nullptr || std::strcmp(path, "/") == 0 || path[0] == '\0') ? "/index.html" : path;
    auto body = load_asset(embedded_assets(), key);
    if (!body) {
        HeldError error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", key.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    std::string type = content_type_for(key);
    gsize size = body->size();
    HeldBytes bytes(g_bytes_new_take(g_memdup2(body->data(), size), size));
    HeldObject<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    HeldObject<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // fetch() reads the type from the headers only.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy().c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_app_uri(const char* uri) {
    return uri != nullptr && g_str_has_prefix(uri, "app://");
}

void register_asset_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, kAppScheme, serve_asset, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}
