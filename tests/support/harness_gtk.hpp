#pragma once

// The GTK backend in-process inside a test: the loop, the shared backend, a fixture server, pages
// driven by script and pixels read from the X server.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/backend.hpp"

namespace tarnwick::test {

// Runs the main loop until `done` holds or `seconds` pass; says whether it held.
bool pump_until(const std::function<bool()>& done, double seconds = 30.0);
// Handles whatever is already queued.
void pump_pending();

// The backend every test in this process shares; GTK comes up once.
shell::Backend& backend();

// tests/gui/fixture_server.py on a free loopback port, ended with the object.
class FixtureServer {
public:
    // On `port`, or a free one.
    explicit FixtureServer(int port = 0);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;
    [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    [[nodiscard]] std::string url(const std::string& path) const { return origin() + path; }
    // Paths requested so far.
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    GSubprocess* m_process = nullptr;
    std::string m_log;
    int m_port = 0;
};

// A loopback port where nothing listens (at the moment of asking).
[[nodiscard]] int free_port();

// A page script's outcome as JSON text, or "error: ..." when it threw.
std::string run_script(WebKitWebView* view, const std::string& body);

// Waits until the view has finished loading `uri`.
bool wait_loaded(WebKitWebView* view, const std::string& uri);

// The client area's pixel at (x, y), straight from the X server.
struct Pixel {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
Pixel x_pixel(GtkWindow* window, int x, int y);
bool is_viewable(GtkWindow* window);
// Toplevel windows of this process, not counting pop-ups such as tooltips.
std::size_t application_windows();
// A real pointer click at (x, y) in the client area, through the X server.
void click(GtkWindow* window, int x, int y);
// A real key press (an xdotool key name such as "F5" or "ctrl+r") in the focused window.
void key(GtkWindow* window, const std::string& name);

} // namespace tarnwick::test
