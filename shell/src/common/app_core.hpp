#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/backend.hpp"
#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/builder.hpp"
#include "shell/plugin.hpp"

namespace shell {

class WorkerQueue;

// The application behind every `App` handle.
struct AppCore : std::enable_shared_from_this<AppCore> {
    std::unique_ptr<Backend> backend;
    AppConfig config;
    std::optional<Icon> default_icon;
    Grant grant;
    std::vector<Plugin> plugins;
    SetupHook setup;
    std::vector<WindowEventHook> window_event_hooks;
    RunEventHook run_hook;
    Resources resources;

    // Every window ever built; closed ones stay, answering errors, so handles held by
    // worker threads never dangle.
    mutable std::mutex windows_mutex;
    std::vector<std::unique_ptr<Window>> windows;

    bool exit_requested = false;
    int exit_code = 0;

    [[nodiscard]] App app() { return App(shared_from_this()); }
    [[nodiscard]] static AppCore& of(const App& app) { return *app.m_core; }
    [[nodiscard]] static App handle(std::shared_ptr<AppCore> core) { return App(std::move(core)); }
    // The build on a backend of the caller's choosing.
    [[nodiscard]] static Result<App> build(Builder& builder, Context context, std::unique_ptr<Backend> backend) {
        return builder.build(std::move(context), std::move(backend));
    }

    void deliver_run_event(const RunEvent& event);
    void on_window_event(Window& window, const WindowEvent& event);
    // Decode, grant, run, reply: the bridge's one path, for every engine.
    void on_bridge_call(Window& window, BridgeCall call);
    void request_exit(int code);
    void on_ready();
    void dispatch_bridge_call(Window& window, BridgeCall call);
    // Runs the loop to its end and delivers the final exit event; returns the exit code.
    int run_loop(RunEventHook hook);
    // The final exit event and the clean-up; returns the exit code.
    int finish();
    // The session ends now: the exit path runs to its end inside this call, then the process ends.
    [[noreturn]] void end_session();
    // Queues a plug-in command's run on the one worker (made at the first).
    void run_on_worker(std::function<void()> task);

    // Last, so it goes first: nothing it runs outlives the application.
    std::shared_ptr<WorkerQueue> worker;
};

} // namespace shell
