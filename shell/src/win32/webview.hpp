#pragma once

// The web engine as the Win32 window sees it: an adapter derives from the shell's `Engine` and
// `create_web_view` makes one; the window only converts its geometry and colours for it. The theme
// is per window here (GTK has only an application-wide one, which WebKit follows by itself): the
// adapter is made with the window's and follows it through `Engine::page_theme`.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/engine.hpp"
#include "common/engine_settings.hpp"
#include "shell/config.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"

namespace shell::win32 {

// What every web view of the process shares. WebView2: one environment, made once with the
// application's options (the runtime refuses a view whose options differ from those of the browser
// process it would share). Made by the backend at its start, closed at its end, before COM goes.
struct WebViewHost;
[[nodiscard]] std::shared_ptr<WebViewHost> make_web_view_host(const AppConfig& config,
                                                              std::filesystem::path user_data_folder);
// Closes every web view still open, then lets the engine go. Main thread only.
void close_web_views(WebViewHost& host);

struct WebViewSettings {
    HWND parent = nullptr;
    std::string label; // the hosting window's label
    std::optional<Rgba> background; // nullopt: the engine's default
    Theme theme = Theme::Light; // the window's theme, which the page's colour scheme follows
    EngineSettings engine; // the engine's own settings, resolved for the window
    std::shared_ptr<WebViewHost> host;
};

// An engine view filling (part of) its parent's client area. Main thread only.
[[nodiscard]] Result<std::unique_ptr<Engine>> create_web_view(const WebViewSettings& settings, EngineRules rules);

} // namespace shell::win32
