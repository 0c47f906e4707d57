// The payload cipher and the request envelope, checked against vectors made
// with the openssl command (aes-256-ecb, key bytes the 32 ASCII characters of
// the upper-case MD5 of prefix + time, computed with md5sum).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "app/text.h"
#include "service/cipher.h"
#include "service/http_request.h"

namespace {

// md5sum of "100" + "2024-05-01 08:03:09", in capitals.
constexpr const char* kKey = "77A920CCC315C4CA714BE921CC08862F";

// A plaintext and the upper-case hex of its ciphertext under kKey, usable in both directions.
struct Vector {
    const char* plaintext;
    const char* hex;
};

const Vector kVectors[] = {
    // 16 bytes: a second block of pure padding, 64 hex digits in all.
    {"0123456789abcdef", "E65ABF49BDA9095C7D302DB5C310377ADA33FBB08F8193ACC89469843AA3AE1B"},
    {"", "DA33FBB08F8193ACC89469843AA3AE1B"},
    {R"({"cpu_id":"A","hd_id":"B","ver":"v1.03"})",
     "54763B30FD5FA5F9E1384DC95612BA8A1CCF9316FF332B35017D5FF6B4077AD6328EFDB97D52248732C6C82C302"
     "2C500"},
    {"澄影", "66B8B9D467300955FE8C7C3190751AA3"},
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char may hold.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST(ServiceCipher, KeyIsTheUpperCaseDigestOfPrefixAndTime) {
    EXPECT_EQ(derive_key("100", "2024-05-01 08:03:09"), kKey);
}

// Encryption has to give the capitals of the vectors exactly, while decryption takes capitals and
// small letters alike. The empty plaintext still yields one block, made up of padding.
TEST(ServiceCipher, EncryptsLikeOpensslAndDecryptsEitherCase) {
    for (const auto& vector : kVectors) {
        auto hex = encrypt(vector.plaintext, kKey);
        ASSERT_TRUE(hex.ok()) << hex.error();
        EXPECT_EQ(*hex, vector.hex) << vector.plaintext;
        for (const std::string& form : {std::string(vector.hex), lower(vector.hex)}) {
            auto plain = decrypt(form, kKey);
            ASSERT_TRUE(plain.ok()) << plain.error();
            EXPECT_EQ(*plain, vector.plaintext);
        }
    }
}

TEST(ServiceCipher, SizeLimits) {
    // 4095 bytes is the longest input: padding adds one byte, giving 4096 bytes of ciphertext, or
    // 8192 hex digits.
    std::string longest(4095, 'x');
    auto hex = encrypt(longest, kKey);
    ASSERT_TRUE(hex.ok());
    EXPECT_EQ(hex->size(), 8192u);  // 4096 bytes, as openssl makes of it
    auto back = decrypt(*hex, kKey);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, longest);

    // One byte more would fill the last block and call for a whole block of padding, 4112 bytes in
    // all, past the limit.
    EXPECT_FALSE(encrypt(std::string(4096, 'x'), kKey).ok());
    EXPECT_FALSE(encrypt("x", "short key").ok());
    // 4112 bytes of ciphertext are refused before any deciphering.
    EXPECT_THAT(decrypt(*hex + "00112233445566778899AABBCCDDEEFF", kKey).error(),
                ::testing::HasSubstr("4096"));
}

// The first four cases fail on the form of the hex text itself. The padding cases are well-formed
// single blocks that fail after deciphering: a padding byte must lie between 1 and 16 and be
// repeated that many times. The last case has its text refused for not being UTF-8.
TEST(ServiceCipher, RefusesEveryBadInput) {
    struct Case {
        const char* name;
        std::string hex;
    };
    const Case cases[] = {
        {"not hex", "ZZ5ABF49BDA9095C7D302DB5C310377A"},
        {"odd digits", "DA33FBB08F8193ACC89469843AA3AE1"},
        {"not whole blocks", "DA33FBB08F8193ACC89469843AA3AE1BDA"},
        {"empty", ""},
        {"padding byte 0x41", "E91781D6EBE909659083F758B1360B90"},
        {"padding byte 0x00", "B7A8B1909E67E30C1E9C82640E9E6834"},
        {"padding bytes differ", "6A5CF609E732CEAC19BA5E60D8D3BBC3"},
        {"not UTF-8", "0DB0002E2397B13320CF786C9B000468"},
    };
    for (const auto& c : cases) {
        auto result = decrypt(c.hex, kKey);
        EXPECT_FALSE(result.ok()) << c.name;
        EXPECT_FALSE(result.error().empty()) << c.name;
    }
    // The same ciphertext deciphers with the full key above, so the refusal here comes from the
    // key length alone.
    EXPECT_FALSE(decrypt(kVectors[1].hex, "77A920CCC315C4CA714BE921CC08862").ok()) << "31-byte key";
}

// The whole text is compared, so the order of keys counts, both in the envelope and in the payload
// before encryption. ordered_json keeps the order of insertion; a reordered payload would encrypt
// to a different body than the third vector.
TEST(ServiceEnvelope, PackageHasBodyThenDtAndDecryptsToThePayload) {
    nlohmann::ordered_json payload = {{"cpu_id", "A"}, {"hd_id", "B"}, {"ver", "v1.03"}};
    auto package = getPackageString(payload, "100", "2024-05-01 08:03:09");
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(*package,
              std::string(R"({"body":")") + kVectors[2].hex + R"(","dt":"2024-05-01 08:03:09"})");
}

TEST(ServiceEnvelope, PackageTimeIsNowInUtc) {
    // Taken before the call, so the time in the package cannot be earlier than this second.
    auto before = std::chrono::system_clock::now();
    auto package = getPackageString({{"order_no", "1"}}, "key");
    ASSERT_TRUE(package.ok());
    auto json = nlohmann::ordered_json::parse(*package);
    std::string dt = json["dt"];
    EXPECT_TRUE(std::regex_match(dt, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << dt;
    // The same second read another way (or the next one, at a boundary).
    std::time_t seconds = std::chrono::system_clock::to_time_t(before);
    char expected[32];
    // gmtime returns a pointer to shared storage, so each result is formatted before the next call
    // overwrites it.
    std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", std::gmtime(&seconds));
    std::time_t later = seconds + 1;
    char next[32];
    std::strftime(next, sizeof next, "%Y-%m-%d %H:%M:%S", std::gmtime(&later));
    EXPECT_THAT(dt, ::testing::AnyOf(std::string(expected), std::string(next)));
    // The key is derived from the dt carried in the envelope: whoever knows the prefix can rebuild
    // it from the package itself.
    auto plain = decrypt(json["body"].get<std::string>(), derive_key("key", dt));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(*plain, R"({"order_no":"1"})");
}

TEST(ServiceEnvelope, ReadsReplyEnvelopes) {
    auto full = parse_base_vo(
        R"({"status":200,"message":"ok","timestamp":"t","data":{"body":"AB","dt":"d","expired":"e"}})");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->status, 200);
    ASSERT_TRUE(full->data.has_value());
    EXPECT_EQ(full->data->body, "AB");
    EXPECT_EQ(full->data->expired, "e");

    // A missing data member and a null one mean the same, an empty optional, and neither is a
    // parse error.
    for (const char* without_data : {R"({"status":403,"message":"","timestamp":""})",
                                     R"({"status":403,"message":"","timestamp":"","data":null})"}) {
        auto vo = parse_base_vo(without_data);
        ASSERT_TRUE(vo.ok()) << without_data;
        EXPECT_EQ(vo->status, 403);
        EXPECT_FALSE(vo->data.has_value());
    }
    // Missing members, a status given as text and an incomplete data object are all refused.
    // 4294967296 is 2^32, which does not fit in 32 bits; it must fail instead of wrapping round to
    // 0.
    for (const char* bad :
         {"", "not json", "[]", R"({"message":"","timestamp":""})",
          R"({"status":"200","message":"","timestamp":""})", R"({"status":200,"timestamp":""})",
          R"({"status":200,"message":"","timestamp":"","data":{"body":"AB"}})",
          R"({"status":4294967296,"message":"","timestamp":""})"}) {
        EXPECT_FALSE(parse_base_vo(bad).ok()) << bad;
    }
}

TEST(ServiceAddress, FullAddressesStayAndPathsAreAppendedAsTheyStand) {
    setenv("VIDEOTOOLS_SERVICE_BASE", "https://svc.example/live/", 1);
    EXPECT_EQ(get_real_url("tokenKey"), "https://svc.example/live/tokenKey");
    EXPECT_EQ(get_real_url("/video/recharge/advs/0"),
              "https://svc.example/live//video/recharge/advs/0");
    EXPECT_EQ(get_real_url("https://other.example/a"), "https://other.example/a");
    EXPECT_EQ(get_real_url("go?to=http://other.example/"), "go?to=http://other.example/");
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("VIDEOTOOLS_SERVICE_BASE");
}

TEST(ServiceDiagnostics, DebugTextQuotesAndEscapes) {
    EXPECT_EQ(quoted_form("a\"b\\c\nd\te"), R"("a\"b\\c\nd\te")");
    EXPECT_EQ(quoted_form("澄影"), "\"澄影\"");
    EXPECT_EQ(quoted_form(std::string("\x01", 1)), R"("\u{1}")");
}
