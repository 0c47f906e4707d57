/*
 * Converts bytes to and from Base64 and hashes them with MD5, using OpenSSL's one-shot functions.
 * Output buffers are sized before each Base64 call and then cut to the length actually produced.
 */
#include "app/codec.h"

#include <openssl/evp.h>

std::string base64_encode(std::string_view bytes) {
    // Four characters for each started group of three bytes: 4 bytes give 4 * (6 / 3) = 8. The
    // terminating NUL that EncodeBlock adds falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(3 * (text.size() / 4), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // DecodeBlock counts padding as zero bytes; drop them.
    size_t padding = 0;
    // "TQ==" decodes to 3 bytes, of which 2 are padding, so 1 remains.
    if (!text.empty() && text.back() == '=') ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

std::string md5_upper_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3F becomes "3F".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xF];
    }
    return out;
}
