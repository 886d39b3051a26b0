#include "gtk/navigation.hpp"

#include <string>

#include "shell/url.hpp"
#include "gtk/signal_guard.hpp"

namespace shell::gtk {
namespace {

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

// A middle click, or a click with Ctrl or Shift, on a link asks for a new window, yet the engine
// reports it as an ordinary navigation of the frame and would follow it in place.
bool is_new_window_gesture(WebKitNavigationAction* action) {
    if (!action || webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return false;
    const guint modifiers = webkit_navigation_action_get_modifiers(action);
    return webkit_navigation_action_get_mouse_button(action) == 2 ||
           (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
}

// Asks the new-window rule, if the address allows it; the request is refused whatever the answer.
void ask_new_window(const NavigationRules& rules, std::string uri) {
    if (uri.empty()) uri = "about:blank";
    auto url = Url::parse(uri);
    if (!url || !rules.on_new_window) return;
    (void)rules.on_new_window(*url, NewWindowFeatures{});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    const auto& rules = *static_cast<const NavigationRules*>(data);
    return guarded<gboolean>(FALSE, [&]() -> gboolean {
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
            if (is_new_window_gesture(action)) {
                webkit_policy_decision_ignore(decision);
                ask_new_window(rules, request_uri(action));
                return TRUE;
            }
            auto url = Url::parse(request_uri(action));
            // An address the parser rejects is the engine's business, not the rule's.
            if (!url || !rules.on_navigation) return FALSE;
            if (rules.on_navigation(*url)) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            std::string uri = request_uri(webkit_navigation_policy_decision_get_navigation_action(navigation));
            // Refuse before asking: a rule that throws must not let the window through.
            webkit_policy_decision_ignore(decision);
            ask_new_window(rules, std::move(uri));
            return TRUE;
        }
        default:
            return FALSE;
        }
    });
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    const auto& rules = *static_cast<const NavigationRules*>(data);
    guarded_void([&] { ask_new_window(rules, request_uri(action)); });
    return nullptr;
}

} // namespace

void connect_navigation(WebKitWebView* view, NavigationRules* rules) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), rules);
    g_signal_connect(view, "create", G_CALLBACK(on_create), rules);
}

} // namespace shell::gtk
