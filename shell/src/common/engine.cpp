#include "common/engine.hpp"

#include <utility>

#include "common/scheme_text.hpp"

namespace shell {
namespace {

std::optional<Url> address(std::string_view text) {
    auto parsed = Url::parse(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

std::string host_of(const Url& url) {
    std::string host = url.host();
    return host.empty() ? url.href() : host;
}

} // namespace

NavigationDecision Engine::navigation_starting(std::string_view url) {
    if (!m_rules.on_navigation) return NavigationDecision::Proceed;
    auto address = Url::parse(url);
    // The file rule fails closed: an address the parser refuses is still no way to a local file.
    if (!address) return is_file_scheme_text(url) ? NavigationDecision::Cancel : NavigationDecision::Proceed;
    try {
        return m_rules.on_navigation(*address) ? NavigationDecision::Proceed : NavigationDecision::Cancel;
    } catch (...) {
        // Fails closed: a rule that cannot answer does not let the page go.
        return NavigationDecision::Cancel;
    }
}

NewWindowDecision Engine::new_window_requested(std::string_view url, const NewWindowSource& source) {
    // A foreign page's pop-ups are blocked, as a browser blocks them: neither the rule nor a launch.
    if (!source.user_gesture && !from_release_origin()) return NewWindowDecision::Deny;
    auto address = Url::parse(url.empty() ? std::string_view("about:blank") : url);
    if (address && m_rules.on_new_window) {
        try {
            // The answer changes nothing: the shell opens no window for a page.
            (void)m_rules.on_new_window(*address, NewWindowFeatures{});
        } catch (...) {}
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
    // Nothing the offline page sends has an origin, whatever address the engine shows it under.
    std::optional<Url> origin;
    if (!m_offline) origin = address(sender);
    m_rules.on_bridge_call(BridgeCall{std::move(origin), std::move(message), std::move(reply)});
}

void Engine::load_started(std::string_view url, bool shell_page) {
    if (shell_page) {
        m_offline_asked = false;
        m_offline_loading = true;
        return;
    }
    m_offline_loading = false;
    m_retry_after_offline = false;
    m_target = address(url);
    m_loading = true;
    if (!m_progress) arm(EngineTimer::Progress, PROGRESS_AFTER);
    arm(EngineTimer::NoResponse, NO_RESPONSE_AFTER);
}

void Engine::load_committed(std::string_view url, bool shell_page) {
    if (shell_page) {
        m_offline_loading = false;
        // Whatever load began before it, it replaced.
        end_loading();
        if (!m_offline) return;
        arm_retry();
        if (m_offline_theme != m_theme) present_offline();
        else if (std::exchange(m_retry_after_offline, false)) try_again();
        return;
    }
    end_loading();
    // The page is there: no page of ours is on its way any more.
    m_offline_asked = false;
    m_retry_after_offline = false;
    m_shown = address(url);
    if (!m_shown) m_shown = m_target;
    if (m_offline) {
        m_offline.reset();
        disarm_retry();
    }
    m_retries.reset();
}

void Engine::load_failed(std::string_view url, std::string_view reason) {
    // A load that the offline page, asked for or on its way, replaces.
    if (m_offline_asked || m_offline_loading) return;
    end_loading();
    const std::optional<Url> failing = address(url);
    // What was asked for, not where a redirect led: the configured page on the first load.
    const std::optional<Url> retry = m_target ? m_target : failing;
    if (!retry) return;
    show_offline(Offline{OfflinePage::Cause::Unreachable, *retry, host_of(failing ? *failing : *retry),
                         std::string(reason), m_retries.next()});
}

void Engine::load_stopped() {
    // A load that the offline page, asked for or on its way, replaces.
    if (m_offline_asked || m_offline_loading) return;
    end_loading();
    // An attempt that came to nothing: the offline page still waits for the next.
    arm_retry();
    show_next_attempt();
}

void Engine::process_gone() {
    disarm(EngineTimer::Reload);
    const RecoveryStep step = m_recovery.process_ended();
    if (step.action == RecoveryStep::Action::Reload) {
        if (step.delay.count() > 0) arm(EngineTimer::Reload, step.delay);
        else if (auto page = page_to_reload()) navigate(*page);
        return;
    }
    // No more reloading: the offline page, which tries again only when asked.
    const std::optional<Url> page = page_to_reload();
    end_loading();
    if (!page) return;
    // The rule in small print; the page says it in plain words.
    show_offline(Offline{OfflinePage::Cause::Stopped, *page, host_of(*page),
                         "The page's web process ended " + std::to_string(WebProcessRecovery::ENDS_THAT_STOP) +
                             " times within " + std::to_string(WebProcessRecovery::WINDOW.count()) + " s.",
                         std::nullopt});
}

bool Engine::reload_key() {
    if (!m_rules.reload_keys) return false;
    if (m_offline) try_again();
    else if (m_shown && !m_loading) reload();
    else if (m_target) navigate(*m_target);
    return true;
}

void Engine::window_raised() {
    if (m_offline) try_again();
}

void Engine::window_active(bool active) {
    if (!active) {
        m_window_left = true;
        return;
    }
    if (std::exchange(m_window_left, false)) try_now();
}

void Engine::network_available() { try_now(); }

void Engine::window_theme(Theme theme) {
    const bool first = !std::exchange(m_theme_told, true);
    if (theme == m_theme) return;
    m_theme = theme;
    if (!first) page_theme(theme);
    if (m_progress) show_progress(theme == Theme::Dark ? PROGRESS_DARK : PROGRESS_LIGHT);
    // Drawn again in the new colours, unless an attempt is under way (its outcome draws it) or the
    // page is on its way (drawn again once it is shown: one of our loads at a time).
    if (m_offline && !m_loading && !m_offline_asked && !m_offline_loading) present_offline();
}

void Engine::timer_due(EngineTimer timer) {
    switch (timer) {
    case EngineTimer::Progress:
        if (m_loading && !m_progress) {
            m_progress = true;
            show_progress(m_theme == Theme::Dark ? PROGRESS_DARK : PROGRESS_LIGHT);
        }
        break;
    case EngineTimer::NoResponse:
        if (m_loading) {
            const std::string url = m_target ? m_target->href() : std::string();
            load_failed(url, "No response within " + std::to_string(NO_RESPONSE_AFTER.count()) + " s.");
        }
        break;
    case EngineTimer::Retry:
        m_retry_armed = false;
        // An attempt under way (the user's, or a load the engine began) is this one; its outcome
        // asks for the next.
        if (!m_loading) try_again();
        break;
    case EngineTimer::Reload:
        if (auto page = page_to_reload()) navigate(*page);
        break;
    case EngineTimer::Countdown:
        if (!m_retry_armed || m_countdown <= std::chrono::seconds{1}) break;
        m_countdown -= std::chrono::seconds{1};
        // The last second ends with the attempt itself.
        if (m_countdown > std::chrono::seconds{1}) arm(EngineTimer::Countdown, std::chrono::seconds{1});
        show_next_attempt();
        break;
    }
}

bool Engine::from_release_origin() const {
    // The shell's own page opens nothing; a request meanwhile is from no page of the application.
    if (!m_rules.release_base || m_offline || !m_shown) return false;
    return m_shown->same_origin(*m_rules.release_base);
}

void Engine::end_loading() {
    m_loading = false;
    disarm(EngineTimer::Progress);
    disarm(EngineTimer::NoResponse);
    if (std::exchange(m_progress, false)) show_progress(std::nullopt);
}

void Engine::show_offline(Offline offline) {
    m_offline = std::move(offline);
    disarm_retry();
    // Drawn with the whole wait, which its line then counts down.
    present_offline();
    arm_retry();
}

void Engine::arm_retry() {
    if (!m_offline || !m_offline->next_attempt || m_retry_armed) return;
    arm(EngineTimer::Retry, *m_offline->next_attempt);
    m_retry_armed = true;
    // The page has no clock of its own (it runs no script): the shell counts the wait down on it.
    m_countdown = *m_offline->next_attempt;
    arm(EngineTimer::Countdown, std::chrono::seconds{1});
}

void Engine::disarm_retry() {
    disarm(EngineTimer::Retry);
    disarm(EngineTimer::Countdown);
    m_retry_armed = false;
}

void Engine::show_next_attempt() {
    // Into the offline page once it is there (one that is on its way is drawn with the time left),
    // and only into one that has the line.
    if (!m_offline || !m_offline->next_attempt || m_offline_asked || m_offline_loading) return;
    const bool waiting = m_retry_armed && !m_loading;
    run_script(next_attempt_script(next_attempt_text(waiting ? std::optional(m_countdown) : std::nullopt)));
}

void Engine::present_offline() {
    const Offline& o = *m_offline;
    const OfflinePage page{o.cause,  m_rules.product_name, o.host,
                           o.reason, o.retry.href(),       m_retry_armed ? std::optional(m_countdown) : o.next_attempt};
    // Before the request: an engine may report the load it replaces from inside it.
    m_offline_asked = true;
    m_offline_loading = false;
    m_offline_theme = m_theme;
    show_offline_page(offline_page_html(page, m_theme), o.retry);
}

void Engine::try_again() {
    if (!m_offline) return;
    // Once the offline page is there: a navigation asked for before its load began would replace it
    // before it ever showed.
    if (m_offline_asked) {
        m_retry_after_offline = true;
        return;
    }
    const Url retry = m_offline->retry;
    // The offline page stays until the attempt's outcome: its line says that it is under way.
    if (m_offline->next_attempt) run_script(next_attempt_script(next_attempt_text(std::nullopt)));
    navigate(retry);
}

void Engine::try_now() {
    // Only where the page could not be reached (one that brought its process down waits to be
    // asked), once the offline page has shown, and never in place of an attempt under way.
    if (!m_offline || m_offline->cause != OfflinePage::Cause::Unreachable) return;
    if (m_loading || m_offline_asked || m_offline_loading) return;
    try_again();
}

std::optional<Url> Engine::page_to_reload() const {
    // Never the load that was under way, which may be what brought the process down.
    if (m_offline) return m_offline->retry;
    return m_shown ? m_shown : m_target;
}

} // namespace shell
