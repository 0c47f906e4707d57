// The service's payload cipher: AES-256-ECB with PKCS#7 padding, carried as
// hexadecimal text, with keys derived from a prefix and a time text.
#pragma once

#include <string>
#include <string_view>

#include "app/result.h"

// Largest plaintext that still fits the 4096-byte ciphertext limit once padded.
inline constexpr size_t kMaxPlaintextBytes = 4095;
inline constexpr size_t kMaxCiphertextBytes = 4096;

// The 32 key bytes for prefix and time: the upper-case MD5 hex of prefix + time.
std::string derive_key(std::string_view prefix, std::string_view time);

// Enciphers plaintext (at most 4095 bytes) with a 32-byte key; upper-case hex.
Result<std::string> encrypt(std::string_view plaintext, std::string_view key);

// Deciphers hex text (either letter case, at most 4096 bytes once parsed, a
// multiple of 16) and checks padding and UTF-8.
Result<std::string> decrypt(std::string_view hex, std::string_view key);
