// The service cipher: any hex text deciphers or fails cleanly, and what
// deciphers enciphers back to a text that deciphers to the same.
#include <cstdlib>
#include <string>

#include "app/text.h"
#include "service/cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::string key = derive_key("fuzz", "2026-01-01 00:00:00");
    auto plain = decrypt(text, key);
    if (plain) {
        auto again = encrypt(*plain, key);
        if (!again || decrypt(*again, key).value() != *plain) std::abort();
    }
    if (text.size() <= kMaxPlaintextBytes && is_valid_utf8(text)) {
        auto sealed = encrypt(text, key);
        if (!sealed) std::abort();
        auto opened = decrypt(*sealed, key);
        if (!opened || *opened != text) std::abort();
    }
    return 0;
}
