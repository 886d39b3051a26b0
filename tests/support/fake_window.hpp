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

#include "common/backend.hpp"
#include "manual_clock.hpp"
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

// The fake native window: scripted answers, and every query and request logged as
// "<label>.<call>", e.g. "main.set_inner_size(1000x700)". The shell's own part of a window (its
// thread, its closed guard, the theme sequence) is the real one over these hooks, for the public
// window (FakeWindow) and the backend's (FakeNativeWindow in fake_backend.hpp) alike.
class FakeNative : public shell::NativeWindow {
public:
    FakeNative(std::string label, Log& log, shell::WindowSink sink = {}, std::optional<shell::Theme> theme = {})
        : NativeWindow(std::move(sink), theme), own_theme(own_theme_slot()), m_label(std::move(label)), m_log(log) {}

    shell::PhysicalSize size{640, 480};
    shell::PhysicalPosition position{10, 20};
    bool maximized = false, minimized = false, visible = false, decorated = true, fullscreen = false;
    std::optional<shell::Theme>& own_theme; // the window's own theme; the system's is Light
    std::set<std::string> failing; // names of calls that fail

    // This window's calls in the log, in order, without the label.
    [[nodiscard]] std::vector<std::string> calls() const {
        std::vector<std::string> mine;
        const std::string prefix = m_label + ".";
        for (const std::string& line : m_log.lines()) {
            if (line.starts_with(prefix)) mine.push_back(line.substr(prefix.size()));
        }
        return mine;
    }
    [[nodiscard]] const std::string& window_label() const { return m_label; }

    // Reports an event as the platform would.
    void report(const shell::WindowEvent& event) { emit(event); }

protected:
    void note(const std::string& what) { m_log.add(m_label + "." + what); }
    shell::Engine* web_engine() override { return nullptr; }
    void destroy() override { note("destroy"); }

private:
    shell::Result<shell::Theme> system_theme() override {
        if (failing.contains("theme")) return shell::fail("theme failed");
        return shell::Theme::Light;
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
    shell::Result<void> raise() override {
        return call("set_focus", [] {});
    }
    shell::Result<void> apply_theme(std::optional<shell::Theme>) override {
        return call("set_theme", [] {});
    }
    shell::Result<void> paint_background(std::optional<shell::Rgba>) override {
        return call("set_background_color", [] {});
    }

    template <class Fn>
    auto call(const std::string& name, Fn fn) -> shell::Result<decltype(fn())> {
        note(name);
        const auto bare = name.substr(0, name.find('('));
        if (failing.contains(bare)) return shell::fail(bare + " failed");
        if constexpr (std::is_void_v<decltype(fn())>) {
            fn();
            return {};
        } else {
            return fn();
        }
    }

    std::string m_label;
    Log& m_log;
};

// The main thread as a test sees it: the calling thread, unless the test gives a queue it pumps.
class TestMainThread final : public shell::MainThread {
public:
    MainQueue* main = nullptr;
    ManualClock clock;
    std::thread::id main_thread = std::this_thread::get_id();

    void post(std::function<void()> fn) override { main->post(std::move(fn)); }
    shell::DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return clock.post_delayed(delay, std::move(fn));
    }
    void cancel_delayed(shell::DelayedTask task) override { clock.cancel(task); }
    bool on_main_thread() const override { return main == nullptr || std::this_thread::get_id() == main_thread; }
};

namespace detail {
// Made before the window that uses them.
struct FakeWindowParts {
    explicit FakeWindowParts(std::string label) : native(std::make_shared<FakeNative>(std::move(label), own_log)) {}
    Log own_log;
    TestMainThread thread;
    std::shared_ptr<FakeNative> native;
};
} // namespace detail

// The public window over the fake native one, on its own log. With a main queue, calls from other
// threads are carried out on the thread that pumps it, as the shell does.
class FakeWindow final : private detail::FakeWindowParts, public shell::Window {
public:
    explicit FakeWindow(std::string label = "main")
        : FakeWindowParts(label), Window(std::move(label), thread), size(native->size), position(native->position),
          maximized(native->maximized), minimized(native->minimized), visible(native->visible),
          decorated(native->decorated), fullscreen(native->fullscreen), own_theme(native->own_theme),
          failing(native->failing), main(thread.main), main_thread(thread.main_thread) {
        shell::WindowSlot::attach(*this, native);
    }

    shell::PhysicalSize& size;
    shell::PhysicalPosition& position;
    bool &maximized, &minimized, &visible, &decorated, &fullscreen;
    std::optional<shell::Theme>& own_theme;
    std::set<std::string>& failing;
    MainQueue*& main;
    std::thread::id& main_thread;

    [[nodiscard]] std::vector<std::string> calls() const { return native->calls(); }
    void clear_calls() { own_log.clear(); }
    void emit(const shell::WindowEvent& event) {
        for (auto& listener : shell::WindowSlot::listeners(*this)) listener(event);
    }
    [[nodiscard]] std::size_t listener_count() const { return shell::WindowSlot::listeners(*this).size(); }
};

} // namespace tarnwick::test
