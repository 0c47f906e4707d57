/*
 * Turns a payload into hex ciphertext and back. encrypt pads, enciphers and then writes hex;
 * decrypt undoes these in reverse order, and a step that fails ends the call with a message.
 * run_ecb serves both directions and relies on its callers for the key length and for whole
 * blocks. Nothing is kept between calls, and equal plaintext under an equal key gives equal
 * ciphertext, so variation comes from the time text in derive_key.
 */
#include "service/cipher.h"

#include <openssl/evp.h>

#include <memory>

#include "app/codec.h"
#include "app/text.h"

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kKeyBytes = 32;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs AES-256-ECB over whole blocks; padding is added and checked by the
// callers so that every bad input gets its own message.
Result<std::string> run_ecb(std::string_view input, std::string_view key, bool encrypting) {
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context || EVP_CipherInit_ex(context.get(), EVP_aes_256_ecb(), nullptr,
                                      reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                                      encrypting ? 1 : 0) != 1) {
        return fail("the cipher could not be set up");
    }
    // With the library's padding on, enciphering would add a second padding block and deciphering
    // would strip the bytes that decrypt inspects.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    // EVP_CipherUpdate may write up to a block more than its input, so the buffer has that room;
    // the resize below cuts it to the bytes written.
    std::string out(input.size() + kBlock, '\0');
    int written = 0;
    int final_written = 0;
    auto* out_bytes = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_CipherUpdate(context.get(), out_bytes, &written,
                         reinterpret_cast<const unsigned char*>(input.data()),
                         static_cast<int>(input.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), out_bytes + written, &final_written) != 1) {
        return fail("the cipher failed");
    }
    out.resize(static_cast<size_t>(written + final_written));
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string to_upper_hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

Result<std::string> parse_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return fail("the ciphertext has an odd number of hex digits");
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = hex_value(hex[i]);
        int low = hex_value(hex[i + 1]);
        if (high < 0 || low < 0) return fail("the ciphertext is not hexadecimal");
        // "4F" gives 4 << 4 | 15, which is 79.
        out += static_cast<char>(high << 4 | low);
    }
    return out;
}

}  // namespace

std::string derive_key(std::string_view prefix, std::string_view time) {
    std::string text(prefix);
    text += time;
    // The 32 hex characters themselves serve as the key bytes; they are not parsed back to 16
    // bytes.
    return md5_upper_hex(text);
}

Result<std::string> encrypt(std::string_view plaintext, std::string_view key) {
    if (key.size() != kKeyBytes) return fail("the key must be 32 bytes");
    if (plaintext.size() > kMaxPlaintextBytes) return fail("the payload is longer than 4095 bytes");
    std::string padded(plaintext);
    // 5 bytes get 11 bytes of value 11, 16 bytes get 16 of value 16, and 4095 bytes get a single
    // 1, which makes exactly 4096.
    size_t padding = kBlock - padded.size() % kBlock;  // a full block when already aligned
    padded.append(padding, static_cast<char>(padding));
    auto cipher = run_ecb(padded, key, true);
    if (!cipher) return cipher;
    return to_upper_hex(*cipher);
}

Result<std::string> decrypt(std::string_view hex, std::string_view key) {
    if (key.size() != kKeyBytes) return fail("the key must be 32 bytes");
    auto bytes = parse_hex(hex);
    if (!bytes) return bytes;
    if (bytes->size() > kMaxCiphertextBytes)
        return fail("the ciphertext is longer than 4096 bytes");
    // Ruling out empty input here is what makes text.back() valid below.
    if (bytes->empty() || bytes->size() % kBlock != 0)
        return fail("the ciphertext is not a whole number of blocks");
    auto plain = run_ecb(*bytes, key, false);
    if (!plain) return plain;
    // A reference into plain, so the resize below shortens the result that is returned.
    std::string& text = *plain;
    size_t padding = static_cast<unsigned char>(text.back());
    if (padding < 1 || padding > kBlock) return fail("the ciphertext has bad padding");
    // padding is at most 16 and text holds at least 16 bytes, so the start index cannot wrap below
    // zero.
    for (size_t i = text.size() - padding; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) != padding)
            return fail("the ciphertext has bad padding");
    }
    text.resize(text.size() - padding);
    if (!is_valid_utf8(text)) return fail("the deciphered text is not UTF-8");
    return plain;
}
