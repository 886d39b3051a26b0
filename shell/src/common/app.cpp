#include "shell/app.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <string>
#include <variant>

#include "common/app_core.hpp"
#include "common/hook_call.hpp"
#include "common/worker_queue.hpp"

namespace shell {

void fatal_exception(HookName name) noexcept {
    std::string message = "uncaught exception in ";
    message += name.kind;
    if (!name.plugin.empty()) {
        message += " of plug-in ";
        message += name.plugin;
    }
    message += ": ";
    try {
        throw;
    } catch (const std::exception& e) {
        message += e.what();
    } catch (...) {
        message += "an exception of unknown type";
    }
    fatal(message);
}

// ---- AppCore ----

void AppCore::deliver_run_event(const RunEvent& event) {
    App handle = app();
    for (auto& plugin : plugins) {
        if (plugin.on_run_event)
            call_hook({"the run-event hook", plugin.name}, [&] { plugin.on_run_event(handle, event); });
    }
    if (run_hook) call_hook({"the run-event hook"}, [&] { run_hook(handle, event); });
}

void AppCore::on_window_event(Window& window, const WindowEvent& event) {
    App handle = app();
    for (auto& hook : window_event_hooks) call_hook({"a window-event hook"}, [&] { hook(handle, window, event); });
    for (auto& listener : WindowSlot::listeners(window))
        call_hook({"a window-event listener"}, [&] { listener(event); });
    deliver_run_event(run_event::WindowEvent{window.label(), event});

    if (std::holds_alternative<window_event::CloseRequested>(event)) {
        WindowSlot::destroy(window);
    } else if (std::holds_alternative<window_event::Destroyed>(event)) {
        std::shared_ptr<NativeWindow> native;
        {
            // Workers look windows up by label under this lock.
            std::lock_guard lock(windows_mutex);
            native = WindowSlot::detach(window);
        }
        // The backend may still be inside a member of the native window: free it later.
        if (native) backend->post([native] {});
        if (app().windows().empty()) request_exit(0);
    }
}

void AppCore::run_on_worker(std::function<void()> task) {
    if (!worker) worker = std::make_shared<WorkerQueue>();
    worker->push(std::move(task));
}

void AppCore::request_exit(int code) {
    if (exit_requested) return;
    exit_requested = true;
    exit_code = code;
    deliver_run_event(run_event::ExitRequested{code});
    backend->quit();
}

void AppCore::on_ready() {
    App handle = app();
    for (const auto& definition : config.windows) {
        if (!definition.create) continue;
        auto builder = WindowBuilder::from(handle, definition);
        if (!builder) fatal("error while creating window " + definition.label + ": " + builder.error().describe());
        if (auto window = builder->build(); !window) {
            fatal("error while creating window " + definition.label + ": " + window.error().describe());
        }
    }
    if (setup) {
        auto result = call_hook({"the setup hook"}, [&] { return setup(handle); });
        if (!result) fatal("error while running setup hook: " + result.error().describe());
    }
    deliver_run_event(run_event::Ready{});
}

// ---- App ----

Window* App::window(std::string_view label) const {
    std::lock_guard lock(m_core->windows_mutex);
    for (auto& window : m_core->windows) {
        if (WindowSlot::is_open(*window) && window->label() == label) return window.get();
    }
    return nullptr;
}

std::vector<Window*> App::windows() const {
    std::lock_guard lock(m_core->windows_mutex);
    std::vector<Window*> open;
    for (auto& window : m_core->windows) {
        if (WindowSlot::is_open(*window)) open.push_back(window.get());
    }
    return open;
}

const AppConfig& App::config() const { return m_core->config; }

Result<std::filesystem::path> App::config_dir() const { return m_core->backend->config_dir(m_core->config.identifier); }

Result<std::filesystem::path> App::runtime_dir() const { return m_core->backend->runtime_dir(); }

Result<std::vector<Monitor>> App::monitors() const {
    if (m_core->backend->on_main_thread()) return m_core->backend->monitors();
    std::promise<Result<std::vector<Monitor>>> answer;
    auto future = answer.get_future();
    m_core->backend->post([&] { answer.set_value(m_core->backend->monitors()); });
    return future.get();
}

Resources& App::resources() const { return m_core->resources; }

int AppCore::run_loop(RunEventHook hook) {
    run_hook = std::move(hook);
    auto self = shared_from_this();
    backend->watch_end_requests([weak = std::weak_ptr<AppCore>(self)] {
        if (auto core = weak.lock()) core->request_exit(0);
    });
    backend->run([self] { self->on_ready(); });
    return finish();
}

int AppCore::finish() {
    deliver_run_event(run_event::Exit{});
    resources.release_all();
    backend->shut_down();
    return exit_code;
}

void AppCore::end_session() {
    request_exit(0);
    const int code = finish();
    std::fflush(nullptr);
    std::_Exit(code);
}

void App::run(RunEventHook hook) const {
    const int code = m_core->run_loop(std::move(hook));
    std::fflush(nullptr);
    // The toolkits' own exit handlers are not ours to run: everything we own is released.
    std::_Exit(code);
}

void App::run_on_main(std::function<void()> fn) const { m_core->backend->post(std::move(fn)); }

void App::exit(int code) const {
    auto core = m_core;
    core->backend->post([core, code] { core->request_exit(code); });
}

void App::cleanup_before_exit() const { m_core->resources.release_all(); }

} // namespace shell
