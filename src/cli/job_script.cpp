#include "cli/job_script.h"

#include "app/json_text.h"

// JavaScriptCore, which the job builders run in and which is not built with
// the sanitizer, keeps a few bytes of its own for the life of the process:
// a build with the leak check does not count them, in the program and in
// the tests that link this file.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjavascriptcoregtk-4.1.so\n";
}
#endif
#endif

namespace {
constexpr const char* kScriptPath = "/cli-jobs.js";
constexpr const char* kScriptObject = "videotoolsJobs";
}  // namespace

Result<JobScript> JobScript::load() {
    std::optional<std::string> source = load_asset(embedded_cli_scripts(), kScriptPath);
    if (!source) return fail("the job builders are missing from the program");
    auto engine = ScriptEngine::load(*source, kScriptObject);
    if (!engine) return fail(engine.error(), engine.detail());
    return JobScript(std::move(*engine));
}

Result<nlohmann::json> JobScript::ask(const std::string& builder, const nlohmann::json& request) {
    auto answer = engine_->handle(builder, dump_compact(request));
    if (!answer) return fail(answer.error(), answer.detail());
    auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    // The raw answer goes along as detail, to show what the builder said instead.
    if (parsed.is_discarded()) return fail("the job builders answered no JSON", *answer);
    return parsed;
}
