#pragma once

// The web engine of one window, as the shell sees it. An engine adapter derives from `Engine`:
// it carries out the requests on its engine and reports its engine's events through the event
// members, in the engine's own texts. Every answer is decided here, once, so that every engine
// answers alike; the adapter only converts between its engine's types and these.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
    std::string message;  // the page's message text
    BridgeReply reply;
};

// What the shell gives the engine of a window.
struct EngineRules {
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    std::function<void(BridgeCall)> on_bridge_call;
};

enum class NavigationDecision { Proceed, Cancel };
// The only answer: whatever the rule says, the engine opens no window of its own for the page.
enum class NewWindowDecision { Deny };

// The view's place in its host window's client area, in device pixels.
struct Bounds {
    int x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

class Engine {
public:
    explicit Engine(EngineRules rules) : m_rules(std::move(rules)) {}
    virtual ~Engine() = default;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- requests: main thread only. An engine that starts asynchronously keeps what it is
    // asked before it is ready and applies it in order.
    virtual void navigate(const Url& address) = 0;
    virtual void set_bounds(Bounds bounds) = 0;
    // nullopt: the engine's own default.
    virtual void set_background(std::optional<Rgba> color) = 0;
    virtual void focus() = 0;
    virtual void run_script(std::string_view script) = 0;
    // The host window was minimised (false) or shown again (true): an engine may stop rendering.
    virtual void set_visible(bool visible) = 0;
    // The host window moved on the screen: an engine that places pop-ups of its own needs to know.
    virtual void parent_moved() = 0;

    // ---- events: called by the adapter on the main thread; the answers are the shell's.
    // The main document is about to go to `url`. An address that does not parse is the engine's
    // business and proceeds unasked; a rule that throws cancels.
    [[nodiscard]] NavigationDecision navigation_starting(std::string_view url);
    // The page asks for a new window at `url` ("" when it named none, which stands for
    // "about:blank"). An address that does not parse is denied unasked; a rule that throws denies.
    [[nodiscard]] NewWindowDecision new_window_requested(std::string_view url);
    // A bridge message; `sender` is the sending document's origin or address as the engine
    // reports it ("null" for an opaque origin), never anything the page sent.
    void web_message(std::string_view sender, std::string message, BridgeReply reply);
    // The main document failed to load; the engine shows what it shows.
    void load_failed(std::string_view url, std::string_view reason);
    // The engine's process for this view ended: reload the page now, later or no more (the one
    // reload rule); the adapter carries the step out.
    [[nodiscard]] RecoveryStep process_gone();

private:
    EngineRules m_rules;
    WebProcessRecovery m_recovery;
};

} // namespace shell
