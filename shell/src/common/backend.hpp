#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/engine.hpp"
#include "shell/builder.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/url.hpp"

namespace shell {

// What a native window reports to the shell, on the main thread: its events, and its engine's
// through the rules the window hands to its `Engine`.
struct WindowSink {
    std::function<void(const WindowEvent&)> event;
    EngineRules engine;
    // The user's session is ending: the final exit runs inside this call and the process ends.
    std::function<void()> session_ending;
};

// A platform window with its web view. Main thread only.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    [[nodiscard]] virtual Result<Theme> theme() = 0;
    [[nodiscard]] virtual Result<PhysicalSize> inner_size() = 0;
    [[nodiscard]] virtual Result<PhysicalPosition> outer_position() = 0;
    [[nodiscard]] virtual Result<bool> is_maximized() = 0;
    [[nodiscard]] virtual Result<bool> is_minimized() = 0;
    [[nodiscard]] virtual Result<bool> is_visible() = 0;
    [[nodiscard]] virtual Result<bool> is_decorated() = 0;
    [[nodiscard]] virtual Result<bool> is_fullscreen() = 0;

    [[nodiscard]] virtual Result<void> set_decorations(bool on) = 0;
    [[nodiscard]] virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
    [[nodiscard]] virtual Result<void> set_inner_size(PhysicalSize size) = 0;
    [[nodiscard]] virtual Result<void> maximize() = 0;
    [[nodiscard]] virtual Result<void> unminimize() = 0;
    [[nodiscard]] virtual Result<void> set_fullscreen(bool on) = 0;
    [[nodiscard]] virtual Result<void> show() = 0;
    [[nodiscard]] virtual Result<void> set_focus() = 0;
    [[nodiscard]] virtual Result<void> set_theme(std::optional<Theme> theme) = 0;
    [[nodiscard]] virtual Result<void> set_background_color(std::optional<Rgba> color) = 0;

    // Starts loading the page; the navigation handler decides as for any navigation.
    virtual void load(const Url& address) = 0;
    // Destroys the native window; a Destroyed event follows.
    virtual void destroy() = 0;
};

// What one platform supplies to the common code.
class Backend {
public:
    virtual ~Backend() = default;

    // These two work before init(), so a plug-in can use them while the application is built.
    [[nodiscard]] virtual Result<std::filesystem::path> config_dir(const std::string& identifier) = 0;
    [[nodiscard]] virtual Result<std::filesystem::path> runtime_dir() = 0;

    // Brings up the window system; called after the plug-ins have been initialised.
    [[nodiscard]] virtual Result<void> init(const AppConfig& config, const std::optional<Icon>& default_icon) = 0;
    [[nodiscard]] virtual Result<std::vector<Monitor>> monitors() = 0;
    // Creates the window hidden or shown as its definition says, without loading its page.
    [[nodiscard]] virtual Result<std::unique_ptr<NativeWindow>>
    create_window(const WindowBuilder::Description& description, WindowSink sink) = 0;

    // Runs the loop: `on_ready` once it runs, then events until quit().
    virtual void run(std::function<void()> on_ready) = 0;
    virtual void quit() = 0;
    // The system's requests to end the program (signals on Linux) reach `request` on the main thread
    // from now on; a second one during that exit ends the process at once. Only the first instance
    // asks, once its loop is about to run. Where the request comes through a window instead (the
    // session's end on Windows), the backend leaves this alone.
    virtual void watch_end_requests(std::function<void()> request) { (void)request; }
    // Queues `fn` on the main loop; callable from any thread.
    virtual void post(std::function<void()> fn) = 0;
    [[nodiscard]] virtual bool on_main_thread() const = 0;
    // Last of the exit path, after the application's clean-up, on the main thread: releases what
    // init() took from the system for the process (the web views first, then their COM apartment).
    virtual void shut_down() {}
};

// The platform's backend; each backend folder defines it.
[[nodiscard]] std::unique_ptr<Backend> make_backend();

} // namespace shell
