#pragma once

// The engine's own settings, resolved for the window in common code, applied to a view.

#include <optional>
#include <string>

#include "common/engine_settings.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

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
