#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/events.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell {

class MainThread;
class NativeWindow;
struct WindowSlot;

using WindowEventListener = std::function<void(const WindowEvent&)>;

// A live window with its web view. Queries and requests may be made from any thread: the shell
// carries them out on the main thread while the caller waits. Once the window is closed, every
// one of them answers "the window <label> is closed".
class Window {
public:
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    [[nodiscard]] const std::string& label() const { return m_label; }

    [[nodiscard]] Result<Theme> theme();
    [[nodiscard]] Result<PhysicalSize> inner_size();
    [[nodiscard]] Result<PhysicalPosition> outer_position();
    [[nodiscard]] Result<bool> is_maximized();
    [[nodiscard]] Result<bool> is_minimized();
    [[nodiscard]] Result<bool> is_visible();
    [[nodiscard]] Result<bool> is_decorated();
    [[nodiscard]] Result<bool> is_fullscreen();

    [[nodiscard]] Result<void> set_decorations(bool on);
    [[nodiscard]] Result<void> set_outer_position(PhysicalPosition position);
    [[nodiscard]] Result<void> set_inner_size(PhysicalSize size);
    [[nodiscard]] Result<void> maximize();
    [[nodiscard]] Result<void> unminimize();
    [[nodiscard]] Result<void> set_fullscreen(bool on);
    [[nodiscard]] Result<void> show();
    [[nodiscard]] Result<void> set_focus();
    // nullopt: follow the system's theme again.
    [[nodiscard]] Result<void> set_theme(std::optional<Theme> theme);
    // Sets the window's and its web view's background; nullopt restores the platform's defaults.
    [[nodiscard]] Result<void> set_background_color(std::optional<Rgba> color);

    // Adds a listener for this window's events, called on the main thread.
    void listen(WindowEventListener listener);

protected:
    // Made by the shell (`WindowSlot`) and its tests' fakes; only the shell gives it a native window.
    Window(std::string label, MainThread& main);

private:
    friend struct WindowSlot;

    template <class F>
    auto call(F f) -> decltype(f(std::declval<NativeWindow&>()));

    std::string m_label;
    MainThread& m_main;
    std::shared_ptr<NativeWindow> m_native; // main thread; null once detached
    mutable std::mutex m_listeners_mutex;
    std::vector<WindowEventListener> m_listeners;
};

} // namespace shell
