#pragma once

// Where the WebView2 runtime that makes our environment is: a loader shipped beside the program, or the
// installed Evergreen runtime's own library.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace shell::win32 {

struct WebView2Runtime {
    enum class Kind {
        Loader, // WebView2Loader.dll: CreateCoreWebView2EnvironmentWithOptions, documented
        Installed, // the runtime's EmbeddedBrowserWebView.dll: its internal entry, observed only
    };
    Kind kind;
    std::filesystem::path library;
};

// The runtime to use, or nullopt when none is there; `program_folder` is the folder of our executable.
[[nodiscard]] std::optional<WebView2Runtime> find_webview2_runtime(const std::filesystem::path& program_folder);

} // namespace shell::win32
