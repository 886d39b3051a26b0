#pragma once

#include <string_view>

#include "shell/config.hpp"
#include "shell/result.hpp"

namespace tarnwick {

// The release base address this build was configured with.
[[nodiscard]] std::string_view release_base_text();

// The built-in configuration, with its page loaded from `release_base`.
[[nodiscard]] shell::Result<shell::AppConfig> make_app_config(std::string_view release_base = release_base_text());

// The definition of the one window, labelled `main`.
[[nodiscard]] shell::WindowConfig main_window_definition();

} // namespace tarnwick
