#include "command_line.h"

#include <iostream>
#include <mutex>

#include "app/byte_text.h"
#include "app/diagnostics.h"
#include "app/json_text.h"
#include "app/logging.h"
#include "app/task_pool.h"
#include "call/api_body.h"
#include "gateway/api_gateway.h"
#include "platform/folders.h"

namespace {

// Prints each event as one JSON line as it happens, so long jobs can be followed.
class PrintingSink : public EventSink {
  public:
    explicit PrintingSink(std::ostream& out) : out_(out) {}

    void emit(const std::string& event, const std::string& payload) override {
        nlohmann::ordered_json line;
        line["event"] = event;
        line["payload"] = payload;
        std::lock_guard lock(mutex_);
        out_ << json_with_byte_escapes(dump_compact(line)) << std::endl;
    }

  private:
    std::ostream& out_;
    std::mutex mutex_;
};

// A JSON argument may name files by \udcXX escapes for bytes that are not
// UTF-8 (app/byte_text.h); other arguments are taken as they are.
std::string argument(const std::vector<std::string>& arguments, size_t k) {
    if (k >= arguments.size()) return "";
    const std::string& text = arguments[k];
    bool json = !text.empty() && (text.front() == '{' || text.front() == '[');
    return json ? json_with_marked_bytes(text) : text;
}

}  // namespace

int run_command_line(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2 || arguments.size() > 4 || arguments[0] != "--call") {
        std::cerr << "usage: videotools --call APINAME [ARGS [EXTADATA]]" << std::endl;
        return 2;
    }
    silence_logging();
    set_up_logging(program_log_path("app.log"));
    // Standard output carries only event lines and the reply.
    DiagnosticsTo redirect(std::cerr, std::cerr);
    std::ostream& out = std::cout;
    PrintingSink sink(out);
    CancellingDialogs dialogs;
    std::string reply;
    {
        // Work the invocation starts in the background (the version check)
        // ends before the reply, so the reply stays the last line.
        TaskPool background;
        GatewayEnv env{sink, dialogs, &background};
        reply = api_gateway(env, arguments[1], argument(arguments, 2), argument(arguments, 3));
    }
    out << json_with_byte_escapes(reply) << std::endl;
    return 0;
}
