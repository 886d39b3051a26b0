#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/engine.hpp"
#include "common/engine_settings.hpp"
#include "common/main_thread.hpp"
#include "shell/builder.hpp"
#include "shell/config.hpp"
#include "shell/events.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/url.hpp"
#include "shell/window.hpp"

namespace shell {

// What a native window reports to the shell, on the main thread: its events, and its engine's
// through the rules the window hands to its `Engine`.
struct WindowSink {
    std::function<void(const WindowEvent&)> event;
    EngineRules engine;
    // The user's session is ending: the final exit runs inside this call and the process ends.
    std::function<void()> session_ending;
    // The engine's own settings, resolved from the definition; the adapter only applies them.
    EngineSettings engine_settings;
};

// A platform window with its web view, as a backend makes it. The calls below are the shell's,
// written once here (`native_window.cpp`); a backend implements only the hooks. Main thread only.
class NativeWindow {
public:
    virtual ~NativeWindow() = default;
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Once the window has reported `Destroyed`, `Window` refuses every call before it gets here.
    [[nodiscard]] bool destroyed() const { return m_destroyed; }

    // Its own theme, else the system's.
    [[nodiscard]] Result<Theme> theme();
    // Notes the theme before, takes the new one, lets the frame follow, tells the engine once, and
    // reports `ThemeChanged` if what shows changed.
    [[nodiscard]] Result<void> set_theme(std::optional<Theme> theme);
    // The window's colour, then its web view's.
    [[nodiscard]] Result<void> set_background_color(std::optional<Rgba> color);
    // Brings it forward with the keyboard focus; the engine hears the window was raised.
    [[nodiscard]] Result<void> set_focus();
    // Starts loading the page; the navigation handler decides as for any navigation. The engine
    // navigates; a fake may note it.
    virtual void load(const Url& address);

protected:
    NativeWindow(WindowSink sink, std::optional<Theme> own_theme);

    // For the backend: reports an event (`this` may be gone when it returns).
    void emit(const WindowEvent& event);
    // The system's theme changed: followed unless the window has a theme of its own.
    void system_theme_changed();
    // The engine exists: it learns the window's theme.
    void engine_ready();
    // The theme that shows; the system's when it cannot be read.
    [[nodiscard]] Theme shown_theme();
    [[nodiscard]] const std::optional<Theme>& own_theme() const { return m_theme; }
    // For the fake window, whose tests set the theme as the page's call leaves it.
    [[nodiscard]] std::optional<Theme>& own_theme_slot() { return m_theme; }
    [[nodiscard]] const WindowSink& sink() const { return m_sink; }

private:
    friend class Window;
    friend struct WindowSlot;

    // ---- hooks: what a platform supplies. Never called once the window is destroyed.
    [[nodiscard]] virtual Result<Theme> system_theme() = 0;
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
    // Forward, with the keyboard focus.
    [[nodiscard]] virtual Result<void> raise() = 0;
    // The frame and the toolkit follow the window's own theme (nullopt: the system's).
    [[nodiscard]] virtual Result<void> apply_theme(std::optional<Theme> own) = 0;
    // The window's own colour behind the view (nullopt: the platform's).
    [[nodiscard]] virtual Result<void> paint_background(std::optional<Rgba> color) = 0;
    // Its engine; null while it has none.
    [[nodiscard]] virtual Engine* web_engine() = 0;
    // Destroys the native window; a Destroyed event follows.
    virtual void destroy() = 0;

    WindowSink m_sink;
    std::optional<Theme> m_theme;
    bool m_destroyed = false;
};

// The shell's side of a `Window`: made, given its native window and let go of here only.
struct WindowSlot {
    [[nodiscard]] static std::unique_ptr<Window> make(std::string label, MainThread& main);
    static void attach(Window& window, std::shared_ptr<NativeWindow> native);
    // Main thread, on destruction: takes the native window away.
    [[nodiscard]] static std::shared_ptr<NativeWindow> detach(Window& window);
    [[nodiscard]] static bool is_open(const Window& window) { return window.m_native != nullptr; }
    [[nodiscard]] static NativeWindow* native(const Window& window) { return window.m_native.get(); }
    [[nodiscard]] static std::vector<WindowEventListener> listeners(const Window& window);
    // Destroys the native window (the shell's answer to a close request).
    static void destroy(Window& window);
};

// What one platform supplies to the common code.
class Backend : public MainThread {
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
    // post(), post_delayed() and on_main_thread(): the loop's, from `MainThread`.
    // Last of the exit path, after the application's clean-up, on the main thread: releases what
    // init() took from the system for the process (the web views first, then their COM apartment).
    virtual void shut_down() {}
};

// The platform's backend; each backend folder defines it.
[[nodiscard]] std::unique_ptr<Backend> make_backend();

} // namespace shell
