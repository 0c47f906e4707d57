/*
 * Posts an already encrypted body and deciphers the reply's payload with a key made from the
 * cached service key and the reply's own time text.
 */
#include "service/http_request.h"

#include <spdlog/spdlog.h>

#include "app/text.h"
#include "service/cipher.h"

Result<std::string> url_request(const std::string& path, const std::string& body,
                                const ServiceCall& call) {
    // Fetches the key before the post when the cache lacks it, under the same call.
    DataInfo info = DataInfo::New(call);
    auto reply = post(path, body, call);
    if (!reply) {
        spdlog::warn("postdata err: {}", quoted_form(reply.error()));
        return fail(reply.error());
    }
    auto vo = parse_base_vo(*reply);
    if (!vo) return fail(vo.error());
    if (!vo->data) {
        spdlog::warn("Data is None");
        return std::to_string(vo->status);
    }
    if (vo->status != 200) return std::to_string(vo->status);
    return decrypt(vo->data->body, derive_key(info.key, vo->data->dt));
}
