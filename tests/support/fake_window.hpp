#pragma once

// The one fake window, for the public window (FakeWindow) and the backend's native one
// (FakeNativeWindow in fake_backend.hpp), with the log both write and the main queue they can use.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "shell/window.hpp"

namespace tarnwick::test {

// Lines from any thread, in order. Fakes write "<object>.<call>", e.g. "main.set_inner_size(1000x700)"
// or "backend.quit"; tests add lines of their own.
class Log {
public:
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// A main thread's queue, pumped by the test.
class MainQueue {
public:
    void post(std::function<void()> fn) {
        {
            std::lock_guard guard(m_mutex);
            m_queue.push_back(std::move(fn));
        }
        m_ready.notify_all();
    }
    [[nodiscard]] std::function<void(std::function<void()>)> poster() {
        return [this](std::function<void()> fn) { post(std::move(fn)); };
    }
    // Runs what is queued until `done` holds or the generous deadline passes.
    bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (!run_one_until(deadline)) return done();
        }
        return true;
    }
    // Runs the next item, waiting for one up to the generous deadline.
    bool run_one(std::chrono::seconds limit = std::chrono::seconds(30)) {
        return run_one_until(std::chrono::steady_clock::now() + limit);
    }
    // Waits, without running anything, until something is queued.
    bool wait_for_pending(std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        return m_ready.wait_for(lock, limit, [&] { return !m_queue.empty(); });
    }
    std::size_t run_all() {
        std::size_t ran = 0;
        while (run_one_until(std::chrono::steady_clock::now())) ++ran;
        return ran;
    }
    [[nodiscard]] std::size_t size() {
        std::lock_guard guard(m_mutex);
        return m_queue.size();
    }

private:
    bool run_one_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_until(lock, deadline, [&] { return !m_queue.empty(); })) return false;
        auto fn = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        fn();
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

// A window with scripted answers that logs every query and request as "<label>.<call>", e.g.
// "main.set_inner_size(1000x700)". With a main queue, calls from other threads are carried out on
// the thread that pumps it, as the shell does. `Interface` is shell::Window or shell::NativeWindow,
// which share these members.
template <class Interface>
class FakeWindowOf : public Interface {
public:
    FakeWindowOf(std::string label, Log& log) : m_label(std::move(label)), m_log(log) {}

    shell::PhysicalSize size{640, 480};
    shell::PhysicalPosition position{10, 20};
    bool maximized = false, minimized = false, visible = false, decorated = true, fullscreen = false;
    std::optional<shell::Theme> own_theme; // what set_theme left; the theme answers Light without one
    std::set<std::string> failing; // names of calls that fail
    MainQueue* main = nullptr;
    std::thread::id main_thread = std::this_thread::get_id();

    // This window's calls in the log, in order, without the label.
    [[nodiscard]] std::vector<std::string> calls() const {
        std::vector<std::string> mine;
        const std::string prefix = m_label + ".";
        for (const std::string& line : m_log.lines()) {
            if (line.starts_with(prefix)) mine.push_back(line.substr(prefix.size()));
        }
        return mine;
    }

    shell::Result<shell::Theme> theme() override {
        return call("theme", [this] { return own_theme.value_or(shell::Theme::Light); });
    }
    shell::Result<shell::PhysicalSize> inner_size() override {
        return call("inner_size", [this] { return size; });
    }
    shell::Result<shell::PhysicalPosition> outer_position() override {
        return call("outer_position", [this] { return position; });
    }
    shell::Result<bool> is_maximized() override {
        return call("is_maximized", [this] { return maximized; });
    }
    shell::Result<bool> is_minimized() override {
        return call("is_minimized", [this] { return minimized; });
    }
    shell::Result<bool> is_visible() override {
        return call("is_visible", [this] { return visible; });
    }
    shell::Result<bool> is_decorated() override {
        return call("is_decorated", [this] { return decorated; });
    }
    shell::Result<bool> is_fullscreen() override {
        return call("is_fullscreen", [this] { return fullscreen; });
    }

    shell::Result<void> set_decorations(bool on) override {
        return call(std::string("set_decorations(") + (on ? "true" : "false") + ")", [=, this] { decorated = on; });
    }
    shell::Result<void> set_outer_position(shell::PhysicalPosition p) override {
        return call("set_outer_position(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")",
                    [=, this] { position = p; });
    }
    shell::Result<void> set_inner_size(shell::PhysicalSize s) override {
        return call("set_inner_size(" + std::to_string(s.width) + "x" + std::to_string(s.height) + ")",
                    [=, this] { size = s; });
    }
    shell::Result<void> maximize() override {
        return call("maximize", [this] { maximized = true; });
    }
    shell::Result<void> unminimize() override {
        return call("unminimize", [this] { minimized = false; });
    }
    shell::Result<void> set_fullscreen(bool on) override {
        return call(std::string("set_fullscreen(") + (on ? "true" : "false") + ")", [=, this] { fullscreen = on; });
    }
    shell::Result<void> show() override {
        return call("show", [this] { visible = true; });
    }
    shell::Result<void> set_focus() override {
        return call("set_focus", [] {});
    }
    shell::Result<void> set_theme(std::optional<shell::Theme> theme) override {
        return call("set_theme", [=, this] { own_theme = theme; });
    }
    shell::Result<void> set_background_color(std::optional<shell::Rgba>) override {
        return call("set_background_color", [] {});
    }

protected:
    [[nodiscard]] const std::string& window_label() const { return m_label; }
    void note(const std::string& what) { m_log.add(m_label + "." + what); }

private:
    template <class Fn>
    auto call(const std::string& name, Fn fn) -> shell::Result<decltype(fn())> {
        using T = decltype(fn());
        auto run = [&, this]() -> shell::Result<T> {
            note(name);
            const auto bare = name.substr(0, name.find('('));
            if (failing.contains(bare)) return shell::fail(bare + " failed");
            if constexpr (std::is_void_v<T>) {
                fn();
                return {};
            } else {
                return fn();
            }
        };
        if (main == nullptr || std::this_thread::get_id() == main_thread) return run();
        std::promise<shell::Result<T>> answer;
        main->post([&] { answer.set_value(run()); });
        return answer.get_future().get();
    }

    std::string m_label;
    Log& m_log;
};

namespace detail {
// Constructed before the window that logs into it.
struct OwnLog {
    Log own_log;
};
} // namespace detail

// The public window, on its own log.
class FakeWindow final : private detail::OwnLog, public FakeWindowOf<shell::Window> {
public:
    explicit FakeWindow(std::string label = "main") : FakeWindowOf(std::move(label), own_log) {}

    void clear_calls() { own_log.clear(); }
    void emit(const shell::WindowEvent& event) {
        for (auto& listener : m_listeners) listener(event);
    }
    [[nodiscard]] std::size_t listener_count() const { return m_listeners.size(); }

    const std::string& label() const override { return window_label(); }
    void listen(shell::WindowEventListener listener) override { m_listeners.push_back(std::move(listener)); }

private:
    std::vector<shell::WindowEventListener> m_listeners;
};

} // namespace tarnwick::test
