#include "gtk/navigation.hpp"

#include <string>

namespace shell::gtk {
namespace {

std::string request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

NewWindowSource source_of(WebKitNavigationAction* action) {
    return NewWindowSource{action && webkit_navigation_action_is_user_gesture(action)};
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

gboolean decide(Engine& engine, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        if (is_new_window_gesture(action)) {
            webkit_policy_decision_ignore(decision);
            (void)engine.new_window_requested(request_uri(action), source_of(action));
            return TRUE;
        }
        if (engine.navigation_starting(request_uri(action)) == NavigationDecision::Proceed) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
        webkit_policy_decision_ignore(decision);
        (void)engine.new_window_requested(request_uri(action), source_of(action));
        return TRUE;
    }
    default:
        return FALSE;
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    try {
        return decide(*static_cast<Engine*>(data), decision, type);
    } catch (...) {
        // Nothing unwinds into WebKit; what could not be decided does not happen.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // Denied, as every new-window request is: no view is returned.
    try {
        (void)static_cast<Engine*>(data)->new_window_requested(request_uri(action), source_of(action));
    } catch (...) {}
    return nullptr;
}

} // namespace

void connect_navigation(WebKitWebView* view, Engine* engine) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), engine);
    g_signal_connect(view, "create", G_CALLBACK(on_create), engine);
}

} // namespace shell::gtk
