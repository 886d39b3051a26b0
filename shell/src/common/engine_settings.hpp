#pragma once

// What a window's definition asks of its engine's own settings, resolved once where the window is
// made (`WindowBuilder::build`) and handed to the backend with the window's sink: each engine
// adapter only applies it.

#include "shell/config.hpp"

namespace shell {

enum class BuildType { Debug, Release };

// This program's build: Release where assertions are compiled out.
[[nodiscard]] BuildType this_build();

struct EngineSettings {
    bool script = true; // off where the definition disables it
    bool devtools = false; // the definition's word, else on in a Debug build and off in Release
    bool zoom = false; // the page may be zoomed (the definition's zoom hot keys)
    bool accelerator_keys = true; // the engine's own keys, F5 and Ctrl+R among them
    bool general_autofill = true; // form autofill, where the engine has it (WebView2; WebKitGTK has none)
};

[[nodiscard]] EngineSettings resolve_engine_settings(const WindowConfig& config, BuildType build = this_build());

} // namespace shell
