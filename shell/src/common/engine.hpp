#pragma once

// The web engine of one window, as the shell sees it. An engine adapter derives from `Engine`:
// it carries out the requests on its engine and reports its engine's events through the event
// members, in the engine's own texts. Every answer is decided here, once, so that every engine
// answers alike; the adapter only converts between its engine's types and these.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/main_thread.hpp"
#include "common/offline_page.hpp"
#include "common/one_shot_timer.hpp"
#include "common/retry_schedule.hpp"
#include "common/web_process_recovery.hpp"
#include "shell/builder.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/url.hpp"

namespace shell {

// Settles the page's call: the command's value, or the refusal text. Main thread only, once.
using BridgeReply = std::function<void(Result<nlohmann::json>)>;

// One call arriving over the script bridge.
struct BridgeCall {
    // The sending document's origin as the engine reports it; none for an opaque origin (a
    // sandboxed frame) or any text that is not an address. No grant row matches none.
    std::optional<Url> origin_page;
    std::string message; // the page's message text
    BridgeReply reply;
};

// What the shell gives the engine of a window.
struct EngineRules {
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    std::function<void(BridgeCall)> on_bridge_call;
    std::string product_name; // what the offline page calls the program
    bool reload_keys = true; // F5 and Ctrl+R reload (the engine's own keys are on)
    // Where the application's own pages come from: their pop-ups need no gesture. None: no page's do.
    std::optional<Url> release_base;
};

enum class NavigationDecision { Proceed, Cancel };

// Who asked for a new window, as the engine reports it. Neither engine names the asking frame's
// document to its host (WebKitGTK cannot; WebView2 only through a later interface), so the document
// the main frame last committed stands for the page that asks.
struct NewWindowSource {
    // The request came straight from the user's own action on the page (a click, a key), as the
    // engine judges it; a script's call counts only while it runs for such an action.
    bool user_gesture = false;
};
// The only answer: whatever the rule says, the engine opens no window of its own for the page.
enum class NewWindowDecision { Deny };

// The engine interface's own timers, on the backend's main loop; each runs once at most at a time.
enum class EngineTimer : std::size_t {
    Progress, // the navigation has shown nothing for a second: show progress
    NoResponse, // nothing for 30 s: the page counts as unreachable
    Retry, // the offline page tries the page again
    Reload, // the reload rule's spaced reload after the page's process ended
    Countdown, // a second has passed on the offline page's wait: its line says so
};
inline constexpr std::size_t ENGINE_TIMERS = 5;

// Where the shell's offline page stands. It is asked for, its load begins, and it shows until the
// page commits; a load that begins meanwhile (an attempt) leaves it showing until that outcome.
enum class OfflinePhase {
    Absent, // the page shows, or nothing yet
    Asked, // asked of the engine; its load has not begun
    Loading, // the load under way is its own
    Shown, // it is what shows
};

// What address the engine shows the offline page under. Where the host chooses, the interface
// gives one and knows the page's load by it; where the engine gives a string an address of its own,
// the interface knows it as the first load after the request that it did not ask for before.
enum class OfflinePageAddress { Given, EnginesOwn };

// The view's place in its host window's client area, in device pixels.
struct Bounds {
    int x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

class Engine {
public:
    static constexpr std::chrono::seconds PROGRESS_AFTER{1};
    static constexpr std::chrono::seconds NO_RESPONSE_AFTER{30};
    // The progress indication: 3 px at the top of the view, in the theme's accent.
    static constexpr int PROGRESS_HEIGHT = 3;
    static constexpr Rgba PROGRESS_LIGHT{0x3B, 0x82, 0xF6, 255};
    static constexpr Rgba PROGRESS_DARK{0x60, 0xA5, 0xFA, 255};
    // What a view shows where its page paints nothing while no colour is set: both engines' own
    // default, asked of them in so many words.
    static constexpr Rgba DEFAULT_BACKGROUND{255, 255, 255, 255};

    // Its timers run on `main`, which outlives it. `background`: the colour an adapter's engine is made
    // with, where it takes one at creation.
    Engine(EngineRules rules, MainThread& main, OfflinePageAddress offline_address,
           std::optional<Rgba> background = std::nullopt);
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Goes to `address` (the adapter's `load_address`); the interface notes what it asked for.
    void navigate(const Url& address);

    // ---- requests: main thread only. An engine that starts asynchronously keeps what it is
    // asked before it is ready and applies it in order.
    virtual void load_address(const Url& address) = 0;
    virtual void set_bounds(Bounds bounds) = 0;
    // What the view shows where the page paints nothing; nullopt: DEFAULT_BACKGROUND.
    void set_background(std::optional<Rgba> color) {
        m_background = color.value_or(DEFAULT_BACKGROUND);
        apply_background(m_background);
    }
    // What it shows now (the progress line's track).
    [[nodiscard]] Rgba background() const { return m_background; }
    virtual void focus() = 0;
    virtual void run_script(std::string_view script) = 0;
    // The host window was minimised (false) or shown again (true): an engine may stop rendering.
    virtual void set_visible(bool visible) = 0;
    // The host window moved on the screen: an engine that places pop-ups of its own needs to know.
    virtual void parent_moved() = 0;
    // The window's theme changed after the one the adapter was made with: an engine whose page
    // does not follow the toolkit's preference by itself takes it as the page's colour scheme.
    virtual void page_theme(Theme theme) { (void)theme; }

    // ---- requests the interface itself makes of the adapter
    // The engine's own reload of the document shown.
    virtual void reload_document() = 0;
    // Shows `html` as the main document in place of what is shown or loading (`failed` could not be
    // loaded). `address`: what it runs under where the engine takes one (`OfflinePageAddress::Given`);
    // none under an engine's own. Its load is reported as any other, at the address it runs under.
    virtual void show_offline_page(const std::string& html, const Url& failed, const std::optional<Url>& address) = 0;
    // A progress indication over the top of the view in `color`; nullopt takes it away.
    virtual void show_progress(std::optional<Rgba> color) = 0;

    // ---- events: called by the adapter on the main thread; the answers are the shell's.
    // The main document is about to go to `url`. An address that does not parse is the engine's
    // business and proceeds unasked, unless its scheme text is "file": that is cancelled unasked.
    // A rule that throws cancels.
    [[nodiscard]] NavigationDecision navigation_starting(std::string_view url);
    // The page asks for a new window at `url` ("" when it named none, which stands for
    // "about:blank"). An address that does not parse is denied unasked, and so is a pop-up (no user
    // gesture) while the main frame's document is of another origin than the release base's; a
    // rule that throws denies.
    [[nodiscard]] NewWindowDecision new_window_requested(std::string_view url, const NewWindowSource& source);
    // A bridge message; `sender` is the sending document's origin or address as the engine
    // reports it ("null" for an opaque origin), never anything the page sent.
    void web_message(std::string_view sender, std::string message, BridgeReply reply);
    // The main document's load has begun at `url`, as the engine reports it. `redirect`: the engine
    // says it is a redirect of the load that began, which goes on as the same load.
    void load_started(std::string_view url, bool redirect = false);
    // The main document at `url` has committed: the server answered, whatever its status. Only the
    // latest load's, where the engine reports older ones too.
    void load_committed(std::string_view url);
    // The main document could not be loaded before it committed (no connection, DNS, refused, reset,
    // TLS): the engine shows none of its own error pages; the offline page comes instead.
    void load_failed(std::string_view url, std::string_view reason);
    // The main document's load (at `url`, where the engine says) ended with nothing new shown
    // (cancelled, refused, a download).
    void load_stopped(std::string_view url = {});
    // The engine refused the offline page's string at once: what shows stays, and the offline page
    // counts as shown, so that its attempts go on by their schedule.
    void offline_page_refused();
    // The engine's view is gone for good: nothing is asked of it any more, and no timer runs.
    void view_closed();
    // The engine's process for this view ended: the reload rule decides.
    void process_gone();
    // F5 or Ctrl+R: whether the shell took the key.
    [[nodiscard]] bool reload_key();
    // The program brought the window forward (a later launch's hand-off).
    void window_raised();
    // The window became active (the user came to it) or inactive; its first activation, with
    // no departure reported before it, is the window's start, not the user's return.
    void window_active(bool active);
    // The system reports a change of the network, and that it is available.
    void network_available();
    // The window's theme, at creation and whenever it changes.
    void window_theme(Theme theme);

    // The shell's own page is shown (or on its way) instead of the page.
    [[nodiscard]] bool offline_page_shown() const { return m_offline.has_value(); }
    [[nodiscard]] OfflinePhase offline_phase() const { return m_offline ? m_offline->phase : OfflinePhase::Absent; }

protected:
    // For a test that runs the timers itself (`OneShotTimer::fire_now`).
    [[nodiscard]] OneShotTimer& timer(EngineTimer which) { return m_timers[static_cast<std::size_t>(which)]; }
    [[nodiscard]] const OneShotTimer& timer(EngineTimer which) const {
        return m_timers[static_cast<std::size_t>(which)];
    }
    // The engine's side of set_background.
    virtual void apply_background(Rgba color) = 0;

private:
    struct Offline {
        OfflinePage::Cause cause;
        Url retry; // the address that failed, as it was asked for
        std::string host;
        std::string reason;
        std::optional<std::chrono::seconds> next_attempt;
        OfflinePhase phase = OfflinePhase::Asked;
        std::string address; // what it runs under, where the interface gave the address
        bool try_once_shown = false; // an attempt was asked for before it showed
        Theme theme = Theme::Light; // the colours it was drawn in
    };
    // Where the main document's load stands.
    enum class Loading {
        Idle, // nothing under way: it committed or ended
        Started, // it began and has neither committed nor ended
        Slow, // and the progress indication shows
    };

    [[nodiscard]] NavigationDecision decide_navigation(std::string_view url) const;
    [[nodiscard]] bool from_release_origin() const;
    [[nodiscard]] bool loading() const { return m_loading != Loading::Idle; }
    // The offline page asked for or on its way: what else the engine reports, it replaces.
    [[nodiscard]] bool offline_on_its_way() const {
        return m_offline && (m_offline->phase == OfflinePhase::Asked || m_offline->phase == OfflinePhase::Loading);
    }
    [[nodiscard]] bool is_offline_address(std::string_view url) const;
    // Whether a start at `url` is one the interface asked for (a navigation or reload before): those
    // and any asked before them have started or never will.
    bool asked_start(std::string_view url);
    void note_asked(std::string address);
    void offline_page_began();
    void offline_page_committed();
    void arm(EngineTimer timer, std::chrono::milliseconds delay);
    void disarm(EngineTimer timer);
    void timer_due(EngineTimer timer);
    void end_loading();
    void show_offline(Offline offline);
    void present_offline();
    void arm_retry();
    void disarm_retry();
    void show_next_attempt();
    void try_again();
    void try_now();
    [[nodiscard]] std::optional<Url> page_to_reload() const;

    EngineRules m_rules;
    OfflinePageAddress m_offline_address;
    Rgba m_background;
    WebProcessRecovery m_recovery;
    RetrySchedule m_retries;
    Theme m_theme = Theme::Light;
    bool m_theme_told = false; // the window's first theme is the one the adapter was made with
    std::optional<Url> m_shown; // the last document that committed, the offline page aside
    std::optional<Url> m_target; // the last main-document load that began
    Loading m_loading = Loading::Idle;
    std::optional<Offline> m_offline;
    // Addresses asked for whose start has not come, where the engine gives the offline page an
    // address of its own; a few at most are on their way, and one that never starts goes in time.
    std::deque<std::string> m_asked;
    bool m_window_left = false; // the window was inactive since it was last active
    std::chrono::seconds m_countdown{0}; // what is left of the armed wait, to the second
    bool m_closed = false; // the view is gone
    std::array<OneShotTimer, ENGINE_TIMERS> m_timers;
};

} // namespace shell
