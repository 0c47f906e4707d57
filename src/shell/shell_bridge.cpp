// window.__SHELL__: the page's only way to the native side.
#include <memory>
#include <nlohmann/json.hpp>
#include <random>

#include "app/run_and_wait.h"
#include "gateway/command_router.h"
#include "platform/linux/glib_holders.h"
#include "shell/shell_parts.h"

namespace {

constexpr const char* kHandlerName = "shell";

// Injected into the app's top frame before any page script. Events that arrive
// before a page listens are kept per name, a bounded number of each, for the
// first listener. Every message carries the page's token: the message handler is
// visible to every frame, the token only to this script.
constexpr const char* kBridgeScript = R"JS(
(() => {
  const port = window.webkit.messageHandlers.shell;
  const token = '@TOKEN@';
  const send = (message) => port.postMessage(JSON.stringify({ ...message, token }));
  const keptPerEvent = 256;
  const listeners = new Map();
  const waiting = new Map();
  const shell = {
    invoke: (cmd, args) => send({ op: 'invoke', cmd, args }),
    listen(event, callback) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(callback);
      const queued = waiting.get(event) || [];
      waiting.delete(event);
      for (const payload of queued) callback(payload);
    },
    minimize: () => { send({ op: 'minimize' }); },
    // close(true): the user has agreed to cancel the jobs that run.
    close: (agreed) => { send({ op: 'close', agreed: agreed === true }); },
    startDragging: () => { send({ op: 'drag' }); },
    // A desktop notice, shown only while the window is not the active one.
    notify: (title, body) => { send({ op: 'notify', title: String(title), body: String(body) }); },
  };
  Object.defineProperty(shell, '__emit', {
    value(event, payload) {
      const callbacks = listeners.get(event);
      if (!callbacks) {
        if (!waiting.has(event)) waiting.set(event, []);
        const queued = waiting.get(event);
        queued.push(payload);
        if (queued.length > keptPerEvent) queued.shift();
        return;
      }
      for (const callback of callbacks) {
        try { callback(payload); } catch (error) { console.error(error); }
      }
    },
  });
  Object.defineProperty(window, '__SHELL__', { value: Object.freeze(shell) });
  send({ op: 'ready' });
})();
)JS";

// Events kept for a page that has not said it is ready; beyond this the oldest go.
constexpr size_t kMaxPendingEvents = 1024;

// A fresh secret per run, so no page can have learnt it before.
std::string random_token() {
    std::random_device source;
    std::string token;
    const char* digits = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) token += digits[source() % 16];
    return token;
}

std::string bridge_script(const std::string& token) {
    std::string script = kBridgeScript;
    script.replace(script.find("@TOKEN@"), 7, token);
    return script;
}

struct BridgeContext {
    WebKitWebView* view;
    CommandRouter* router;
    ShellEventSink* sink;
    WindowControls* controls;
    std::string token;
};

// The text of a member that must be a string, or an error naming it.
bool string_member(const nlohmann::json& args, const char* name, std::string& out,
                   std::string& error) {
    auto found = args.is_object() ? args.find(name) : args.end();
    if (found == args.end() || !found->is_string()) {
        error = std::string("argument \"") + name + "\" is missing or not a string";
        return false;
    }
    out = found->get<std::string>();
    return true;
}

void reply_error(WebKitScriptMessageReply* reply, const std::string& message) {
    webkit_script_message_reply_return_error_message(reply, message.c_str());
}

void reply_undefined(WebKitScriptMessageReply* reply, JSCValue* message) {
    HeldObject<JSCValue> nothing(jsc_value_new_undefined(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, nothing.get());
}

void start_invocation(BridgeContext& bridge, const nlohmann::json& message, JSCValue* value,
                      WebKitScriptMessageReply* reply) {
    std::string cmd =
        message.value("cmd", nlohmann::json()).is_string() ? message["cmd"].get<std::string>() : "";
    if (cmd != "api_gateway") return reply_error(reply, "command " + cmd + " not found");
    const nlohmann::json args = message.value("args", nlohmann::json());
    std::string apiname, main_arg, extadata, error;
    if (!string_member(args, "apiname", apiname, error) ||
        !string_member(args, "args", main_arg, error) ||
        !string_member(args, "extadata", extadata, error))
        return reply_error(reply, error);

    // The reply and its context are kept until the answer is given, on the main thread.
    struct PendingReply {
        HeldObject<JSCContext> js;
        Held<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply;
    };
    auto pending = std::make_shared<PendingReply>(PendingReply{
        HeldObject<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))),
        Held<WebKitScriptMessageReply, webkit_script_message_reply_unref>(
            webkit_script_message_reply_ref(reply))});
    bridge.router->start(apiname, main_arg, extadata, [pending](const std::string& text) {
        run_on_main_thread([pending, text] {
            HeldObject<JSCValue> result(jsc_value_new_string(pending->js.get(), text.c_str()));
            webkit_script_message_reply_return_value(pending->reply.get(), result.get());
        });
    });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& bridge = *static_cast<BridgeContext*>(data);
    HeldText text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    nlohmann::json message = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
    // Only the app's own page may reach native code: the view must show the
    // app's scheme, and the message must come through the script injected into
    // its top frame (the message says nothing of its frame, the token does).
    bool from_bridge =
        message.is_object() && message.value("token", nlohmann::json()) == bridge.token;
    if (!is_app_uri(webkit_web_view_get_uri(bridge.view)) || !from_bridge) {
        reply_error(reply, "not allowed");
        return TRUE;
    }
    std::string op = message.is_object() && message.value("op", nlohmann::json()).is_string()
                         ? message["op"].get<std::string>()
                         : "";
    if (op == "invoke") {
        start_invocation(bridge, message, value, reply);
        return TRUE;
    }
    if (op == "ready") {
        bridge.sink->set_page_ready(true);
    } else if (op == "minimize") {
        bridge.controls->minimize();
    } else if (op == "close") {
        if (message.value("agreed", nlohmann::json()) == true)
            bridge.controls->close_agreed();
        else
            bridge.controls->close();
    } else if (op == "drag") {
        bridge.controls->start_drag();
    } else if (op == "notify") {
        std::string title, body, error;
        if (!string_member(message, "title", title, error) ||
            !string_member(message, "body", body, error)) {
            reply_error(reply, error);
            return TRUE;
        }
        bridge.controls->notify(title, body);
    } else {
        reply_error(reply, "unknown bridge message");
        return TRUE;
    }
    reply_undefined(reply, value);
    return TRUE;
}

}  // namespace

void run_on_main_thread(std::function<void()> fn) {
    // Always queued on the main loop, never run in place: g_main_context_invoke
    // would run it on the calling thread whenever no loop holds the context
    // (before gtk_main starts, and once it has returned while jobs end), so
    // GTK and WebKit would be used from a worker, and a page being closed
    // would still hear of its jobs' ends.
    Held<GSource, g_source_unref> source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source.get(), nullptr);
}

void run_on_main_thread_and_wait(const std::function<void()>& fn) {
    run_and_wait(run_on_main_thread, fn);
}

void ShellEventSink::emit(const std::string& event, const std::string& payload) {
    run_on_main_thread([this, event, payload] {
        if (ready_) {
            deliver(event, payload);
            return;
        }
        pending_.emplace_back(event, payload);
        if (pending_.size() > kMaxPendingEvents) pending_.pop_front();
    });
}

void ShellEventSink::set_page_ready(bool ready) {
    ready_ = ready;
    while (ready_ && !pending_.empty()) {
        auto [event, payload] = std::move(pending_.front());
        pending_.pop_front();
        deliver(event, payload);
    }
}

void ShellEventSink::deliver(const std::string& event, const std::string& payload) {
    // Passing the texts as arguments needs no escaping of the payload.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "name", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload.c_str());
    // The view only borrows the arguments: take the floating reference and drop it after.
    HeldVariant values(g_variant_ref_sink(g_variant_dict_end(&arguments)));
    webkit_web_view_call_async_javascript_function(
        view_, "window.__SHELL__ && window.__SHELL__.__emit(name, payload);", -1, values.get(),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void install_page_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                         CommandRouter& router, ShellEventSink& sink, WindowControls& controls) {
    static const char* const allow_list[] = {"app://*/*", nullptr};
    auto bridge = std::make_unique<BridgeContext>(
        BridgeContext{view, &router, &sink, &controls, random_token()});
    HeldUserScript script(webkit_user_script_new(
        bridge_script(bridge->token).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName,
                                                                           nullptr);
    // The context lives as long as the handler: the manager frees it when the
    // handler goes.
    g_signal_connect_data(
        manager, "script-message-with-reply-received::shell", G_CALLBACK(on_message),
        bridge.release(),
        [](gpointer data, GClosure*) { delete static_cast<BridgeContext*>(data); },
        static_cast<GConnectFlags>(0));
}
