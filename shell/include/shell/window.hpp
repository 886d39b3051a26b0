#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/events.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell {

using WindowEventListener = std::function<void(const WindowEvent&)>;

// A live window with its web view. Queries and requests may be made from any thread:
// the shell carries them out on the main thread while the caller waits.
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual const std::string& label() const = 0;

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
    // nullopt: follow the system's theme again.
    [[nodiscard]] virtual Result<void> set_theme(std::optional<Theme> theme) = 0;
    // Sets the window's and its web view's background; nullopt restores the platform's defaults.
    [[nodiscard]] virtual Result<void> set_background_color(std::optional<Rgba> color) = 0;

    // Adds a listener for this window's events, called on the main thread.
    virtual void listen(WindowEventListener listener) = 0;
};

} // namespace shell
