#pragma once

// The engine's own settings: what the definition asks of them, and applying them to a view.

#include <optional>
#include <string>

#include "shell/config.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

#ifdef NDEBUG
constexpr bool DEVTOOLS_BY_DEFAULT = false;
#else
constexpr bool DEVTOOLS_BY_DEFAULT = true;
#endif

// What the definition asks of the engine's own settings; the engine's defaults for the rest.
struct EngineSettings {
    bool script = true;
    bool devtools = DEVTOOLS_BY_DEFAULT;
    bool zoom_control = false;
    bool accelerator_keys = true;
    bool general_autofill = true;
};

[[nodiscard]] EngineSettings engine_settings(const WindowConfig* config);

// A setting the view must have that the engine refused: what it was, and the engine's answer.
struct SettingRefused {
    std::string what;
    HRESULT result;
};
// Applies `settings` to the view, the required ones first; the first refusal of a required one ends
// it. The later interfaces are skipped where the runtime lacks them.
[[nodiscard]] std::optional<SettingRefused>
apply_engine_settings(ICoreWebView2* webview, ICoreWebView2Controller* controller, const EngineSettings& settings);

} // namespace shell::win32
