#pragma once

// Runs an application on the real Win32 backend inside a test.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string_view>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "win32/webview.hpp"

namespace tarnwick::test {

// The program's own definition of the main window.
[[nodiscard]] shell::WindowConfig main_definition();

struct Recorded {
    std::string label;
    shell::WindowEvent event;
    DWORD thread = 0;
};

// Window events as the application-wide hook saw them.
class EventLog {
public:
    void add(Recorded r) {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(r));
    }
    [[nodiscard]] std::vector<Recorded> snapshot() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    template <class E>
    [[nodiscard]] std::vector<E> all() const {
        std::vector<E> found;
        for (const auto& r : snapshot()) {
            if (const auto* e = std::get_if<E>(&r.event)) found.push_back(*e);
        }
        return found;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Recorded> m_events;
};

struct Scenario {
    shell::WindowConfig definition = main_definition();
    std::optional<shell::Icon> icon{};
    std::function<void(shell::WindowBuilder&)> customise{};
    // On the main thread once the loop runs, with the built window. The loop ends when it returns,
    // unless `keep_running` is set (then the body ends it itself).
    std::function<void(shell::App&, shell::Window&)> body{};
    bool keep_running = false;
    // Unset: the body runs as soon as the loop does, before the engine may be ready.
    bool wait_for_page = true;
};

struct Outcome {
    int exit_code = -1;
    EventLog events;
    bool body_ran = false;
};

// Builds the application, runs its loop to the end and reports how it ended.
void run(Scenario scenario, Outcome& outcome);

// Waits, dispatching messages, until the fake runtime logged the start of a navigation after line
// `log_start` of its log: the engine comes up asynchronously. False on time-out.
bool wait_for_first_page(std::size_t log_start);
// Waits until a page at an address starting with `prefix` has committed (its content loading), in
// the log from `log_start` on: the page a later request is asked from.
bool wait_for_page_shown(std::size_t log_start, std::string_view prefix = "");

// Dispatches messages until `done` holds or `timeout` passes; false on time-out.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The web view of the main window on the fake WebView2 runtime, driven as a page would drive it.
// What the bridge answered a web message: a JSON value on success, else the error text.
struct WebMessageReply {
    bool ok = false;
    std::string payload;
};

class FakeView {
public:
    bool simulate_navigation(std::string_view url); // true: the address was loaded
    // true: handled, no window of the engine's. `by_user`: the runtime reports a user gesture.
    bool simulate_new_window(std::string_view url, bool by_user = false);
    // Posts `message` through the bridge's relay, as the document at `source`.
    void simulate_web_message(std::string_view source, const std::string& message);
    // The answers the bridge posted back, in order.
    [[nodiscard]] std::vector<WebMessageReply> replies() const;
    [[nodiscard]] std::string current_url() const;
    [[nodiscard]] HWND hwnd() const;

private:
    std::uint64_t m_next_tag = 1;
};

// The main window's web view and top-level window (the tests build one window, "main").
[[nodiscard]] FakeView* view_of(const std::string& label);
[[nodiscard]] HWND native_of(const std::string& label);

// The top-level windows of this thread: a window a web view opened would be one more.
[[nodiscard]] int thread_windows();
[[nodiscard]] std::wstring window_text(HWND hwnd);
[[nodiscard]] RECT window_rect(HWND hwnd);
[[nodiscard]] SIZE client_size(HWND hwnd);
[[nodiscard]] RECT work_area(HWND hwnd);
[[nodiscard]] RECT monitor_rect(HWND hwnd);
[[nodiscard]] COLORREF rgb(shell::Rgba c);
[[nodiscard]] inline bool same_rect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The colour a window's own erase paints, read back from a memory bitmap.
[[nodiscard]] COLORREF erased_color(HWND hwnd);
// The colour on screen at a window's client point.
[[nodiscard]] COLORREF shown_color(HWND hwnd, POINT client_point);

} // namespace tarnwick::test
