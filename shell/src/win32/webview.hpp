#pragma once

// The web engine as the Win32 window sees it. An engine adapter implements `WebView` and
// `create_web_view`; the window translates between these plain texts and the shell's rules.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/config.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell::win32 {

// The answer to one web message: a JSON value on success, else the error text.
struct WebMessageReply {
    bool ok = false;
    std::string payload;
};

struct WebViewEvents {
    // Before the main document goes to `url` (the engine's text). True cancels the navigation.
    std::function<bool(std::string_view url)> navigation_starting;
    // The page asks for a new window at `url` ("" when it named none). True marks the request
    // handled: the engine opens no window of its own.
    std::function<bool(std::string_view url)> new_window_requested;
    // A message from the page's bridge; `source` is the sending document's address as the engine
    // knows it. `reply` answers it once, on the main thread.
    std::function<void(std::string_view source, std::string message, std::function<void(WebMessageReply)> reply)>
        web_message_received;
};

struct WebViewSettings {
    HWND parent = nullptr;
    std::string label;                // the hosting window's label
    std::optional<Rgba> background;   // nullopt: the engine's default
    const WindowConfig* config = nullptr;  // the definition's web view settings, for the engine
    std::filesystem::path user_data_folder;  // the engine's profile and cache
};

// An engine view filling (part of) its parent's client area. Main thread only. An engine that
// starts asynchronously keeps what it is asked before it is ready and applies it in order.
class WebView {
public:
    virtual ~WebView() = default;

    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void set_background_color(std::optional<Rgba> color) = 0;
    virtual void navigate(std::string_view url) = 0;
    virtual void focus() = 0;
    // The parent was minimised (false) or shown again (true): an engine may stop rendering meanwhile.
    virtual void set_visible(bool visible) = 0;
    // The parent moved on the screen: an engine that places pop-ups of its own needs to know.
    virtual void parent_moved() = 0;
};

[[nodiscard]] Result<std::unique_ptr<WebView>> create_web_view(const WebViewSettings& settings, WebViewEvents events);

} // namespace shell::win32
