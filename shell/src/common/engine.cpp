#include "common/engine.hpp"

namespace shell {

NavigationDecision Engine::navigation_starting(std::string_view url) {
    auto address = Url::parse(url);
    if (!address || !m_rules.on_navigation) return NavigationDecision::Proceed;
    try {
        return m_rules.on_navigation(*address) ? NavigationDecision::Proceed : NavigationDecision::Cancel;
    } catch (...) {
        // Fails closed: a rule that cannot answer does not let the page go.
        return NavigationDecision::Cancel;
    }
}

NewWindowDecision Engine::new_window_requested(std::string_view url) {
    auto address = Url::parse(url.empty() ? std::string_view("about:blank") : url);
    if (address && m_rules.on_new_window) {
        try {
            // The answer changes nothing: the shell opens no window for a page.
            (void)m_rules.on_new_window(*address, NewWindowFeatures{});
        } catch (...) {
        }
    }
    return NewWindowDecision::Deny;
}

void Engine::web_message(std::string_view sender, std::string message, BridgeReply reply) {
    if (!reply) return;
    if (!m_rules.on_bridge_call) {
        reply(fail("the script bridge is not available"));
        return;
    }
    // "null" (an opaque origin) does not parse; neither does anything else that is not an address.
    std::optional<Url> origin;
    if (auto parsed = Url::parse(sender)) origin = std::move(*parsed);
    m_rules.on_bridge_call(BridgeCall{std::move(origin), std::move(message), std::move(reply)});
}

void Engine::load_failed(std::string_view, std::string_view) {}

RecoveryStep Engine::process_gone() { return m_recovery.process_ended(); }

} // namespace shell
