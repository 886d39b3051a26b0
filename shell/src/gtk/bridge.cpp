#include "gtk/bridge.hpp"

#include <memory>
#include <utility>
#include <string>

#include "common/bridge_protocol.hpp"
#include "common/bridge_script.hpp"
#include "gtk/bridge_script.hpp"
#include "gtk/signal_guard.hpp"

namespace shell::gtk {
namespace {

constexpr const char* BRIDGE_WORLD = "tarnwick-bridge";

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
    const std::string text(source);
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
              : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

std::string string_property(JSCValue* object, const char* name) {
    if (!jsc_value_is_object(object)) return {};
    const GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!value || !jsc_value_is_string(value.get())) return {};
    const GCharPtr text(jsc_value_to_string(value.get()));
    return text.get() ? text.get() : "";
}

// One pending answer; the page's promise settles once, whichever way.
class Reply {
public:
    Reply(WebKitScriptMessageReply* reply, JSCContext* context)
        : m_reply(webkit_script_message_reply_ref(reply)), m_context(GObjectPtr<JSCContext>::borrow(context)) {}
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply() {
        if (!m_answered) webkit_script_message_reply_return_error_message(m_reply, "The call was dropped");
        webkit_script_message_reply_unref(m_reply);
    }

    void answer(Result<nlohmann::json> result) {
        if (m_answered) return;
        m_answered = true;
        // Errors travel as JSON text like results, so their text arrives whole; the relay parses it.
        const std::string text = encode_bridge_reply(std::move(result));
        const GObjectPtr<JSCValue> value(jsc_value_new_string(m_context.get(), text.c_str()));
        if (!value) {
            webkit_script_message_reply_return_error_message(m_reply, "The answer could not be delivered");
            return;
        }
        webkit_script_message_reply_return_value(m_reply, value.get());
    }

private:
    WebKitScriptMessageReply* m_reply;
    GObjectPtr<JSCContext> m_context;
    bool m_answered = false;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto pending = std::make_shared<Reply>(reply, jsc_value_get_context(value));
    guarded_void([&] {
        // The origin is the one the browser put on the window message ("null" when opaque).
        static_cast<Engine*>(data)->web_message(
            string_property(value, "origin"), string_property(value, "message"),
            [pending](Result<nlohmann::json> result) { pending->answer(std::move(result)); });
    });
    return TRUE;
}

} // namespace

GObjectPtr<WebKitUserContentManager> make_bridge_content_manager() {
    GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
    const std::string handler(BRIDGE_HANDLER_NAME);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), handler.c_str(),
                                                                           BRIDGE_WORLD);
    add_script(manager.get(), bridge_relay_script(), BRIDGE_WORLD);
    add_script(manager.get(), page_bridge_script(), nullptr);
    return manager;
}

void connect_bridge(WebKitUserContentManager* manager, Engine* engine) {
    const std::string signal = "script-message-with-reply-received::" + std::string(BRIDGE_HANDLER_NAME);
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), engine);
}

} // namespace shell::gtk
