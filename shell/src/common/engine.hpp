#pragma once

// The web engine of one window, as the shell sees it. An engine adapter derives from `Engine`:
// it carries out the requests on its engine and reports its engine's events through the event
// members, in the engine's own texts. Every answer is decided here, once, so that every engine
// answers alike; the adapter only converts between its engine's types and these.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/offline_page.hpp"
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

// The timers the engine interface asks its adapter to run for it; each is armed once at most.
enum class EngineTimer : std::size_t {
    Progress, // the navigation has shown nothing for a second: show progress
    NoResponse, // nothing for 30 s: the page counts as unreachable
    Retry, // the offline page tries the page again
    Reload, // the reload rule's spaced reload after the page's process ended
    Countdown, // a second has passed on the offline page's wait: its line says so
};
inline constexpr std::size_t ENGINE_TIMERS = 5;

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

    // `background`: the colour an adapter's engine is made with, where it takes one at creation.
    explicit Engine(EngineRules rules, std::optional<Rgba> background = std::nullopt)
        : m_rules(std::move(rules)), m_background(background.value_or(DEFAULT_BACKGROUND)) {}
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- requests: main thread only. An engine that starts asynchronously keeps what it is
    // asked before it is ready and applies it in order.
    virtual void navigate(const Url& address) = 0;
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
    virtual void reload() = 0;
    // Shows `html` as the main document in place of what is shown or loading. It may run under
    // `failed` (the address that could not be loaded) or under an address of the engine's own;
    // either way its load is reported as the shell's page (`shell_page`).
    virtual void show_offline_page(const std::string& html, const Url& failed) = 0;
    // A progress indication over the top of the view in `color`; nullopt takes it away.
    virtual void show_progress(std::optional<Rgba> color) = 0;
    // Calls `timer_due(timer)` once after `delay`, replacing the timer's earlier arming; `disarm`
    // forgets it. The adapter drops its timers when it goes.
    virtual void arm(EngineTimer timer, std::chrono::milliseconds delay) = 0;
    virtual void disarm(EngineTimer timer) = 0;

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
    // The main document's load has begun at `url` (a redirect is the same load). `shell_page`: it is
    // the load of the offline page this interface asked for, which the adapter tells from others.
    void load_started(std::string_view url, bool shell_page = false);
    // The main document at `url` has committed: the server answered, whatever its status.
    void load_committed(std::string_view url, bool shell_page = false);
    // The main document could not be loaded before it committed (no connection, DNS, refused, reset,
    // TLS): the engine shows none of its own error pages; the offline page comes instead. Never
    // reported for the offline page's own load.
    void load_failed(std::string_view url, std::string_view reason);
    // The main document's load ended with nothing new shown (cancelled, refused, a download). Never
    // reported for the offline page's own load.
    void load_stopped();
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
    void timer_due(EngineTimer timer);

    // The shell's own page is shown (or on its way) instead of the page.
    [[nodiscard]] bool offline_page_shown() const { return m_offline.has_value(); }

protected:
    // The engine's side of set_background.
    virtual void apply_background(Rgba color) = 0;

private:
    struct Offline {
        OfflinePage::Cause cause;
        Url retry; // the address that failed, as it was asked for
        std::string host;
        std::string reason;
        std::optional<std::chrono::seconds> next_attempt;
    };

    [[nodiscard]] bool from_release_origin() const;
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
    Rgba m_background;
    WebProcessRecovery m_recovery;
    RetrySchedule m_retries;
    Theme m_theme = Theme::Light;
    bool m_theme_told = false; // the window's first theme is the one the adapter was made with
    std::optional<Url> m_shown; // the last document that committed, the offline page aside
    std::optional<Url> m_target; // the last main-document load that began
    bool m_loading = false; // a load began and has neither committed nor ended
    bool m_progress = false;
    std::optional<Offline> m_offline;
    bool m_offline_asked = false; // the offline page was asked for; its load has not begun
    bool m_offline_loading = false; // the load under way is the offline page's own
    bool m_retry_after_offline = false;
    bool m_retry_armed = false;
    bool m_window_left = false; // the window was inactive since it was last active
    std::chrono::seconds m_countdown{0}; // what is left of the armed wait, to the second
    Theme m_offline_theme = Theme::Light; // the colours it was drawn in
};

} // namespace shell
