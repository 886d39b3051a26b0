#include "common/engine.hpp"

#include <algorithm>
#include <utility>

#include "common/scheme_text.hpp"

namespace shell {
namespace {

// Ours, on the failed address: the offline page's load is told from the page's own by it, and a
// retry loads the address without it.
constexpr std::string_view OFFLINE_PAGE_FRAGMENT = "#tarnwick-offline-page";
// Asked-for addresses kept at most: more than are ever on their way at once.
constexpr std::size_t ASKED_KEPT = 8;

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

Engine::Engine(EngineRules rules, MainThread& main, OfflinePageAddress offline_address, std::optional<Rgba> background)
    : m_rules(std::move(rules)), m_offline_address(offline_address),
      m_background(background.value_or(DEFAULT_BACKGROUND)), m_timers{OneShotTimer{main}, OneShotTimer{main},
                                                                      OneShotTimer{main}, OneShotTimer{main},
                                                                      OneShotTimer{main}} {}

void Engine::navigate(const Url& address) {
    note_asked(address.href());
    load_address(address);
}

NavigationDecision Engine::navigation_starting(std::string_view url) {
    const NavigationDecision decision = decide_navigation(url);
    // A start that is cancelled never reports its load: what was asked for is done with.
    if (decision == NavigationDecision::Cancel) (void)asked_start(url);
    return decision;
}

NavigationDecision Engine::decide_navigation(std::string_view url) const {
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

void Engine::load_started(std::string_view url, bool redirect) {
    const bool asked = asked_start(url);
    // A redirect goes on with the load that began.
    if (redirect) return;
    if (m_offline && m_offline->phase == OfflinePhase::Asked) {
        // Where the engine gives it an address of its own: the first start after the request that is
        // none asked for before it, whatever its address (a data: address, or about:blank).
        const bool its_own = m_offline_address == OfflinePageAddress::Given ? is_offline_address(url) : !asked;
        if (its_own) {
            offline_page_began();
            return;
        }
    } else if (is_offline_address(url)) {
        offline_page_began();
        return;
    }
    if (m_offline) {
        // Another load replaces the offline page's own, or an attempt begins while it shows.
        if (m_offline->phase == OfflinePhase::Loading) m_offline->phase = OfflinePhase::Shown;
        m_offline->try_once_shown = false;
    }
    m_target = address(url);
    if (m_loading != Loading::Slow) {
        m_loading = Loading::Started;
        arm(EngineTimer::Progress, PROGRESS_AFTER);
    }
    arm(EngineTimer::NoResponse, NO_RESPONSE_AFTER);
}

void Engine::offline_page_began() { m_offline->phase = OfflinePhase::Loading; }

void Engine::offline_page_committed() {
    // Whatever load began before it, it replaced.
    end_loading();
    if (!m_offline) return;
    m_offline->phase = OfflinePhase::Shown;
    arm_retry();
    if (m_offline->theme != m_theme) present_offline();
    else if (std::exchange(m_offline->try_once_shown, false)) try_again();
}

void Engine::offline_page_refused() {
    if (m_offline) offline_page_committed();
}

void Engine::load_committed(std::string_view url) {
    // Where the engine gives it an address of its own, the latest load's commit is the offline
    // page's while the latest to begin is its load.
    const bool offline_page = m_offline_address == OfflinePageAddress::Given
                                  ? is_offline_address(url)
                                  : m_offline && m_offline->phase == OfflinePhase::Loading;
    if (offline_page) {
        offline_page_committed();
        return;
    }
    end_loading();
    // The page is there: no page of ours is on its way any more.
    m_shown = address(url);
    if (!m_shown) m_shown = m_target;
    if (m_offline) {
        m_offline.reset();
        disarm_retry();
    }
    m_retries.reset();
}

void Engine::load_failed(std::string_view url, std::string_view reason) {
    // A load that the offline page, asked for or on its way, replaces; and the offline page's own.
    if (offline_on_its_way() || is_offline_address(url)) return;
    end_loading();
    const std::optional<Url> failing = address(url);
    // What was asked for, not where a redirect led: the configured page on the first load.
    const std::optional<Url> retry = m_target ? m_target : failing;
    if (!retry) return;
    show_offline(Offline{OfflinePage::Cause::Unreachable,
                         *retry,
                         host_of(failing ? *failing : *retry),
                         std::string(reason),
                         m_retries.next(),
                         OfflinePhase::Asked,
                         {},
                         false,
                         m_theme});
}

void Engine::load_stopped(std::string_view url) {
    // A load that the offline page, asked for or on its way, replaces; and the offline page's own.
    if (offline_on_its_way() || is_offline_address(url)) return;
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
    show_offline(Offline{OfflinePage::Cause::Stopped,
                         *page,
                         host_of(*page),
                         "The page's web process ended " + std::to_string(WebProcessRecovery::ENDS_THAT_STOP) +
                             " times within " + std::to_string(WebProcessRecovery::WINDOW.count()) + " s.",
                         std::nullopt,
                         OfflinePhase::Asked,
                         {},
                         false,
                         m_theme});
}

bool Engine::reload_key() {
    if (!m_rules.reload_keys) return false;
    if (m_offline) try_again();
    else if (m_shown && !loading()) {
        // The engine reloads what it shows, whose start is then one asked for.
        note_asked(m_shown->href());
        reload_document();
    } else if (m_target) navigate(*m_target);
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
    if (m_loading == Loading::Slow) show_progress(theme == Theme::Dark ? PROGRESS_DARK : PROGRESS_LIGHT);
    // Drawn again in the new colours, unless an attempt is under way (its outcome draws it) or the
    // page is on its way (drawn again once it is shown: one of our loads at a time).
    if (m_offline && !loading() && !offline_on_its_way()) present_offline();
}

void Engine::view_closed() {
    m_closed = true;
    for (auto& timer : m_timers) timer.stop();
}

void Engine::timer_due(EngineTimer which) {
    switch (which) {
    case EngineTimer::Progress:
        if (m_loading == Loading::Started) {
            m_loading = Loading::Slow;
            show_progress(m_theme == Theme::Dark ? PROGRESS_DARK : PROGRESS_LIGHT);
        }
        break;
    case EngineTimer::NoResponse:
        if (loading()) {
            const std::string url = m_target ? m_target->href() : std::string();
            load_failed(url, "No response within " + std::to_string(NO_RESPONSE_AFTER.count()) + " s.");
        }
        break;
    case EngineTimer::Retry:
        // An attempt under way (the user's, or a load the engine began) is this one; its outcome
        // asks for the next.
        if (!loading()) try_again();
        break;
    case EngineTimer::Reload:
        if (auto page = page_to_reload()) navigate(*page);
        break;
    case EngineTimer::Countdown:
        if (!timer(EngineTimer::Retry).is_running() || m_countdown <= std::chrono::seconds{1}) break;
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

bool Engine::is_offline_address(std::string_view url) const {
    return m_offline && !m_offline->address.empty() && url == m_offline->address;
}

bool Engine::asked_start(std::string_view url) {
    const auto asked = std::find(m_asked.begin(), m_asked.end(), url);
    if (asked == m_asked.end()) return false;
    m_asked.erase(m_asked.begin(), asked + 1);
    return true;
}

void Engine::note_asked(std::string address) {
    // Only an engine that names the offline page's load itself needs them.
    if (m_offline_address != OfflinePageAddress::EnginesOwn) return;
    if (m_asked.size() == ASKED_KEPT) m_asked.pop_front();
    m_asked.push_back(std::move(address));
}

void Engine::arm(EngineTimer which, std::chrono::milliseconds delay) {
    if (m_closed) return;
    timer(which).start(delay, [this, which] { timer_due(which); });
}

void Engine::disarm(EngineTimer which) { timer(which).stop(); }

void Engine::end_loading() {
    const bool slow = m_loading == Loading::Slow;
    m_loading = Loading::Idle;
    disarm(EngineTimer::Progress);
    disarm(EngineTimer::NoResponse);
    if (slow) show_progress(std::nullopt);
}

void Engine::show_offline(Offline offline) {
    m_offline = std::move(offline);
    disarm_retry();
    // Drawn with the whole wait, which its line then counts down.
    present_offline();
    arm_retry();
}

void Engine::arm_retry() {
    if (!m_offline || !m_offline->next_attempt || timer(EngineTimer::Retry).is_running()) return;
    arm(EngineTimer::Retry, *m_offline->next_attempt);
    // The page has no clock of its own (it runs no script): the shell counts the wait down on it.
    m_countdown = *m_offline->next_attempt;
    arm(EngineTimer::Countdown, std::chrono::seconds{1});
}

void Engine::disarm_retry() {
    disarm(EngineTimer::Retry);
    disarm(EngineTimer::Countdown);
}

void Engine::show_next_attempt() {
    // Into the offline page once it is there (one that is on its way is drawn with the time left),
    // and only into one that has the line.
    if (!m_offline || !m_offline->next_attempt || offline_on_its_way()) return;
    const bool waiting = timer(EngineTimer::Retry).is_running() && !loading();
    run_script(next_attempt_script(next_attempt_text(waiting ? std::optional(m_countdown) : std::nullopt)));
}

void Engine::present_offline() {
    Offline& o = *m_offline;
    const OfflinePage page{
        o.cause,        m_rules.product_name,
        o.host,         o.reason,
        o.retry.href(), timer(EngineTimer::Retry).is_running() ? std::optional(m_countdown) : o.next_attempt};
    // Before the request: an engine may report the load it replaces from inside it.
    o.phase = OfflinePhase::Asked;
    o.theme = m_theme;
    std::optional<Url> under;
    if (m_offline_address == OfflinePageAddress::Given) {
        const std::string& href = o.retry.href();
        const std::string text =
            href.substr(0, href.size() - o.retry.hash().size()) + std::string(OFFLINE_PAGE_FRAGMENT);
        under = address(text);
        o.address = under ? under->href() : std::string();
    }
    show_offline_page(offline_page_html(page, m_theme), o.retry, under);
}

void Engine::try_again() {
    if (!m_offline) return;
    // Once the offline page is there: a navigation asked for before its load began would replace it
    // before it ever showed.
    if (m_offline->phase == OfflinePhase::Asked) {
        m_offline->try_once_shown = true;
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
    if (loading() || offline_on_its_way()) return;
    try_again();
}

std::optional<Url> Engine::page_to_reload() const {
    // Never the load that was under way, which may be what brought the process down.
    if (m_offline) return m_offline->retry;
    return m_shown ? m_shown : m_target;
}

} // namespace shell
