#pragma once

#include <functional>

#include "shell/builder.hpp"

namespace tarnwick {

// Registers the plug-ins and hooks, in their fixed order, on a new builder.
[[nodiscard]] shell::Builder assemble();

// The whole start-up: assemble, construct the context, build, run. Never returns.
[[noreturn]] void start(const std::function<shell::Context()>& make_context);

// The built-in configuration, the default window icon and the grant.
[[nodiscard]] shell::Context make_context();

} // namespace tarnwick
