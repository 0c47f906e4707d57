// The gateway's entry: any command name and arguments give one well-formed
// reply envelope; Base64 payloads decode back to what was encoded.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "app/codec.h"
#include "app/text.h"
#include "fuzz_input.h"
#include "gateway/api_gateway.h"
#include "platform/dialogs.h"

namespace {

class DroppingSink : public EventSink {
  public:
    void emit(const std::string&, const std::string&) override {}
};

// Commands that only read: the fuzzer must not start tools or write settings.
const char* const kReadOnlyCommands[] = {
    "version", "getgpustatus", "getdefaultsplitsec", "getdefaultdirectory", "no-such-command", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto texts = split_fuzz_input(data, size, 3);
    const std::string& args = texts[1];
    const std::string& extadata = texts[2];

    auto decoded = base64_decode(texts[0]);
    if (decoded && base64_decode(base64_encode(*decoded)) != decoded) std::abort();

    static DroppingSink sink;
    static CancellingDialogs dialogs;
    static GatewayEnv env{sink, dialogs};
    std::string command =
        texts[0].empty() ? "" : kReadOnlyCommands[static_cast<uint8_t>(texts[0][0]) % 6];
    std::string reply = api_gateway(env, command, args, extadata);
    auto envelope = nlohmann::json::parse(reply);  // throws, and so fails, on a malformed reply
    if (!envelope.contains("code") || !envelope.contains("message")) std::abort();

    ApiBodyData payload{args, extadata, texts[0]};
    auto written = nlohmann::json::parse(payload.to_json());
    // Invalid UTF-8 is replaced on the way out; a valid text comes back as it was.
    if (is_valid_utf8(args) && written["obj"] != nlohmann::json(args)) std::abort();
    return 0;
}
