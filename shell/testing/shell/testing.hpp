#pragma once

// What only tests may do with the shell: build on a backend of their own, run the loop without
// ending the process, and reach a window's native side. Linked by test targets alone.

#include <memory>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/builder.hpp"

namespace shell {
class NativeWindow;
}

namespace shell::testing {

// `builder.build(context)` on `backend` in place of the platform's own.
[[nodiscard]] Result<App> build(Builder& builder, Context context, std::unique_ptr<Backend> backend);
[[nodiscard]] Result<App> build(Builder&& builder, Context context, std::unique_ptr<Backend> backend);

// Runs the loop to its end and delivers the final exit event, as `App::run` does, then returns
// the exit code instead of ending the process.
[[nodiscard]] int run_loop(const App& app, RunEventHook hook);

// A handle to no application, for code under test that only passes the handle along.
[[nodiscard]] App unbuilt_app();

// Every setting of a definition under its key (absent settings as null).
[[nodiscard]] nlohmann::json to_json(const WindowConfig& config);

// The platform window behind `window`; main thread only, null once it is closed.
[[nodiscard]] NativeWindow* native_window(const App& app, std::string_view label);

} // namespace shell::testing
