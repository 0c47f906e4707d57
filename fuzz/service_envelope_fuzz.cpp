// The service's reply envelope, read from whatever the network brought.
#include <string>

#include "service/cipher.h"
#include "service/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto reply = parse_base_vo(text);
    if (reply && reply->data) {
        // A well-formed envelope's data deciphers or fails cleanly.
        (void)decrypt(reply->data->body, derive_key("fuzz", reply->data->dt));
    }
    return 0;
}
