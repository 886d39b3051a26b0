#pragma once

// The test's side of the fake WebView2 runtime in the same process: set-up, commands and its call log.

#include <windows.h>

#include <string>
#include <vector>

namespace fakewv {

// The fake, loaded from the test program's own folder (where the adapter finds it too).
[[nodiscard]] HMODULE module();
// Set-up for the environments created from now on (see fake_webview2.cpp).
void configure(const std::string& options);
[[nodiscard]] std::string command(const std::string& line);
[[nodiscard]] std::size_t log_size();
// The calls from line `first` on, in order.
[[nodiscard]] std::vector<std::string> log(std::size_t first = 0);
// The newest live view's child window, or null.
[[nodiscard]] HWND window();
// A log line's text as the fake escaped it, restored.
[[nodiscard]] std::string unescape(const std::string& text);

} // namespace fakewv
