#pragma once

// Where the WebView2 runtime that makes our environment is, found as Microsoft's loader finds it: a loader
// shipped beside the program, the loader's overrides of the runtime's folder, or an installed runtime by
// channel. What the loader reads here (its environment variables and group policies) is the loader's reading on
// the user's machine, not a setting of the program's.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace shell::win32 {

struct WebView2Runtime {
    enum class Kind {
        Loader, // WebView2Loader.dll: CreateCoreWebView2EnvironmentWithOptions, documented
        Installed, // an installed channel's EmbeddedBrowserWebView.dll: its internal entry, observed only
        Fixed, // the same library in a folder an override names (the loader's "fixed version")
    };
    Kind kind;
    std::filesystem::path library;
};

// The runtime to use, or nullopt when none is there (an override naming a folder without the runtime's library
// included); `program` is our executable's full path.
[[nodiscard]] std::optional<WebView2Runtime> find_webview2_runtime(const std::filesystem::path& program);

} // namespace shell::win32
