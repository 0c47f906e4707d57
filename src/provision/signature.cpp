/*
 * Checks a file against a detached minisign signature. The key line and the signature text are
 * parsed into raw bytes, then two Ed25519 checks run with the same key: one over the file's
 * digest, one over the first signature joined with the trusted comment. The cheap comparisons come
 * first, so the file is read only once the algorithm and key id fit. The first failure ends the
 * run with its own message.
 */
#include "provision/signature.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "app/codec.h"
#include "app/text.h"

namespace {

constexpr size_t kKeyIdSize = 8;
constexpr size_t kPublicKeySize = 32;
constexpr size_t kSignatureSize = 64;
constexpr const char* kTrustedPrefix = "trusted comment: ";

// Both fields hold raw bytes, not text, and may contain zero bytes.
struct PublicKey {
    std::string key_id;
    std::string key;
};

struct Signature {
    std::string algorithm;
    std::string key_id;
    std::string signature;
    std::string trusted_comment;
    std::string global_signature;
};

// The decoded line must be exactly 2 + 8 + 32 = 42 bytes: algorithm, key id, key. The key itself
// carries "Ed" even when its signatures are of the hashed form "ED".
Result<PublicKey> parse_public_key(const std::string& line) {
    auto bytes = base64_decode(trim_blanks(line));
    if (!bytes || bytes->size() != 2 + kKeyIdSize + kPublicKeySize ||
        bytes->compare(0, 2, "Ed") != 0)
        return fail("签名公钥格式不正确");
    return PublicKey{bytes->substr(2, kKeyIdSize), bytes->substr(2 + kKeyIdSize)};
}

// Needs four lines: a first comment that is not looked at, the signature (2 + 8 + 64 = 74 bytes
// decoded), the trusted comment and the global signature (64 bytes). Further lines are ignored.
Result<Signature> parse_signature(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(std::string(trim_blanks(line)));
    if (lines.size() < 4 || lines[2].rfind(kTrustedPrefix, 0) != 0)
        return fail("签名文件格式不正确");
    auto main = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    if (!main || main->size() != 2 + kKeyIdSize + kSignatureSize || !global ||
        global->size() != kSignatureSize)
        return fail("签名文件格式不正确");
    // The prefix is cut off because the global signature covers only the text after it.
    return Signature{main->substr(0, 2), main->substr(2, kKeyIdSize), main->substr(2 + kKeyIdSize),
                     lines[2].substr(std::string(kTrustedPrefix).size()), *global};
}

// BLAKE2b-512 of the file, read in pieces so a large archive is never held whole.
Result<std::string> blake2b_of_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("无法读取下载的文件");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1)
        return fail("无法计算文件摘要");
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and sets the fail state, yet still delivers bytes
        // that belong in the digest.
        if (in.gcount() > 0)
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end also sets failbit, so only badbit counts as a read error here.
    if (in.bad()) return fail("无法读取下载的文件");
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1)
        return fail("无法计算文件摘要");
    return std::string(reinterpret_cast<const char*>(digest.data()), size);
}

bool ed25519_verifies(const std::string& public_key, const std::string& message,
                      const std::string& signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!key || !context) return false;
    // No digest is named because Ed25519 hashes the message internally; OpenSSL requires null
    // here.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // A mismatch gives 0 and other errors may give a negative value, so only 1 counts as valid.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

Status verify_minisign(const std::string& path, const std::string& signature_text,
                       const std::string& public_key) {
    if (trim_blanks(public_key).empty()) return fail("未配置签名公钥，无法校验下载的文件");
    auto key = parse_public_key(public_key);
    if (!key) return fail(key.error());
    auto signature = parse_signature(signature_text);
    if (!signature) return fail(signature.error());
    // The legacy form "Ed" signs the whole file unhashed; only the hashed form is accepted.
    if (signature->algorithm != "ED") return fail("不支持的签名算法");
    // The key id is only a label that gives a clearer message for the wrong key; the proof is in
    // the signature checks below.
    if (signature->key_id != key->key_id) return fail("签名不是由受信任的密钥生成的");
    auto digest = blake2b_of_file(path);
    if (!digest) return fail(digest.error());
    if (!ed25519_verifies(key->key, *digest, signature->signature)) return fail("文件签名校验失败");
    // Without this check the trusted comment could be exchanged while the file's own signature
    // still held.
    if (!ed25519_verifies(key->key, signature->signature + signature->trusted_comment,
                          signature->global_signature))
        return fail("签名的可信注释校验失败");
    return done();
}
