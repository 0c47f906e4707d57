// The script engine on Linux: JavaScriptCore through its GLib interface, the
// engine WebKitGTK itself runs on.
#include "platform/script_engine.h"

#include <jsc/jsc.h>

#include <mutex>

#include "platform/linux/glib_holders.h"

namespace {

template <typename T>
using JscHeld = std::unique_ptr<T, GObjectUnref>;

// The exception still belongs to the context and is not released here, while the report is a new
// string that HeldText frees. "no exception" is what handle() reports when the script returned
// normally but not with a string.
std::string exception_text(JSCContext* context) {
    JSCException* exception = jsc_context_get_exception(context);
    if (exception == nullptr) return "no exception";
    HeldText report(jsc_exception_report(exception));
    return report ? report.get() : "unknown exception";
}

// Keeps one script object together with the context it lives in. The mutex makes calls run one at
// a time, so the exception state read after a call belongs to that call.
class JscEngine : public ScriptEngine {
  public:
    JscEngine(HeldObject<JSCContext> context, HeldObject<JSCValue> object)
        : context_(std::move(context)), object_(std::move(object)) {}

    Result<std::string> handle(const std::string& name, const std::string& request) override {
        std::lock_guard lock(mutex_);
        // An exception stays on the context until cleared; without this, one failed call would
        // make the check below reject each later one.
        jsc_context_clear_exception(context_.get());
        // The arguments are pairs of type and value, and G_TYPE_NONE ends the list.
        HeldObject<JSCValue> answer(
            jsc_value_object_invoke_method(object_.get(), "handle", G_TYPE_STRING, name.c_str(),
                                           G_TYPE_STRING, request.c_str(), G_TYPE_NONE));
        if (jsc_context_get_exception(context_.get()) != nullptr || !answer ||
            !jsc_value_is_string(answer.get())) {
            return fail("script call failed", exception_text(context_.get()));
        }
        HeldText text(jsc_value_to_string(answer.get()));
        return std::string(text.get());
    }

  private:
    std::mutex mutex_;
    HeldObject<JSCContext> context_;
    HeldObject<JSCValue> object_;
};

}  // namespace

Result<std::unique_ptr<ScriptEngine>> ScriptEngine::load(const std::string& source,
                                                         const std::string& object) {
    // The builders are small and run a few times: compiling them to machine
    // code would cost more than it saves, and interpreting needs no
    // writable-and-executable memory.
    static std::once_flag options_set;
    // Options apply to the whole process and must be set before JavaScriptCore is initialized,
    // hence before the context below is created.
    std::call_once(options_set, [] { jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE); });

    HeldObject<JSCContext> context(jsc_context_new());
    HeldObject<JSCValue> result(
        jsc_context_evaluate(context.get(), source.c_str(), static_cast<gssize>(source.size())));
    if (jsc_context_get_exception(context.get()) != nullptr) {
        return fail("script failed to load", exception_text(context.get()));
    }
    // An undefined name yields a value that is not an object, so it is refused below.
    HeldObject<JSCValue> found(jsc_context_get_value(context.get(), object.c_str()));
    if (!found || !jsc_value_is_object(found.get()) ||
        !jsc_value_object_has_property(found.get(), "handle")) {
        return fail("script defines no " + object + ".handle");
    }
    return std::unique_ptr<ScriptEngine>(
        std::make_unique<JscEngine>(std::move(context), std::move(found)));
}
