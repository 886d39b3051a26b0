#pragma once

// What the WebView2 environment is made with: an object of ours that the runtime asks for each
// options interface it knows. It answers the first one and EnvironmentOptions8 (the scroll bars); a
// runtime that predates an interface never asks for it, and one that knows more gets its defaults.

#include <wrl/client.h>

#include "shell/config.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

[[nodiscard]] Microsoft::WRL::ComPtr<ICoreWebView2EnvironmentOptions>
make_environment_options(ScrollBarStyle scroll_bars);

} // namespace shell::win32
