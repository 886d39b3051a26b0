#pragma once

#include <future>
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

class ShellWindow;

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
    std::vector<std::unique_ptr<ShellWindow>> windows;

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
    void on_window_event(ShellWindow& window, const WindowEvent& event);
    // Decode, grant, run, reply: the bridge's one path, for every engine.
    void on_bridge_call(ShellWindow& window, BridgeCall call);
    void request_exit(int code);
    void on_ready();
    void dispatch_bridge_call(ShellWindow& window, BridgeCall call);
    // Runs the loop to its end and delivers the final exit event; returns the exit code.
    int run_loop(RunEventHook hook);
    // The final exit event and the clean-up; returns the exit code.
    int finish();
    // The session ends now: the exit path runs to its end inside this call, then the process ends.
    [[noreturn]] void end_session();
};

// A window as the program sees it: every call is carried out on the main thread.
class ShellWindow final : public Window {
public:
    ShellWindow(AppCore& core, std::string label) : m_core(core), m_label(std::move(label)) {}

    void attach(std::shared_ptr<NativeWindow> native) { m_native = std::move(native); }
    [[nodiscard]] bool is_open() const { return m_native != nullptr; } // main thread
    // The native window, on the main thread; null once destroyed.
    [[nodiscard]] NativeWindow* native() const { return m_native.get(); }
    void detach(); // main thread, on destruction
    [[nodiscard]] std::vector<WindowEventListener> listeners() const;

    const std::string& label() const override { return m_label; }
    Result<Theme> theme() override {
        return call([](NativeWindow& n) { return n.theme(); });
    }
    Result<PhysicalSize> inner_size() override {
        return call([](NativeWindow& n) { return n.inner_size(); });
    }
    Result<PhysicalPosition> outer_position() override {
        return call([](NativeWindow& n) { return n.outer_position(); });
    }
    Result<bool> is_maximized() override {
        return call([](NativeWindow& n) { return n.is_maximized(); });
    }
    Result<bool> is_minimized() override {
        return call([](NativeWindow& n) { return n.is_minimized(); });
    }
    Result<bool> is_visible() override {
        return call([](NativeWindow& n) { return n.is_visible(); });
    }
    Result<bool> is_decorated() override {
        return call([](NativeWindow& n) { return n.is_decorated(); });
    }
    Result<bool> is_fullscreen() override {
        return call([](NativeWindow& n) { return n.is_fullscreen(); });
    }
    Result<void> set_decorations(bool on) override {
        return call([on](NativeWindow& n) { return n.set_decorations(on); });
    }
    Result<void> set_outer_position(PhysicalPosition p) override {
        return call([p](NativeWindow& n) { return n.set_outer_position(p); });
    }
    Result<void> set_inner_size(PhysicalSize s) override {
        return call([s](NativeWindow& n) { return n.set_inner_size(s); });
    }
    Result<void> maximize() override {
        return call([](NativeWindow& n) { return n.maximize(); });
    }
    Result<void> unminimize() override {
        return call([](NativeWindow& n) { return n.unminimize(); });
    }
    Result<void> set_fullscreen(bool on) override {
        return call([on](NativeWindow& n) { return n.set_fullscreen(on); });
    }
    Result<void> show() override {
        return call([](NativeWindow& n) { return n.show(); });
    }
    Result<void> set_focus() override {
        return call([](NativeWindow& n) { return n.set_focus(); });
    }
    Result<void> set_theme(std::optional<Theme> t) override {
        return call([t](NativeWindow& n) { return n.set_theme(t); });
    }
    Result<void> set_background_color(std::optional<Rgba> c) override {
        return call([c](NativeWindow& n) { return n.set_background_color(c); });
    }
    void listen(WindowEventListener listener) override;

private:
    template <class F>
    auto call(F f) -> decltype(f(std::declval<NativeWindow&>())) {
        using R = decltype(f(std::declval<NativeWindow&>()));
        auto run = [this, &f]() -> R {
            if (!m_native) return fail("the window " + m_label + " is closed");
            return f(*m_native);
        };
        if (m_core.backend->on_main_thread()) return run();
        std::promise<R> answer;
        auto future = answer.get_future();
        m_core.backend->post([&] { answer.set_value(run()); });
        return future.get();
    }

    AppCore& m_core;
    std::string m_label;
    std::shared_ptr<NativeWindow> m_native;
    mutable std::mutex m_listeners_mutex;
    std::vector<WindowEventListener> m_listeners;
};

} // namespace shell
