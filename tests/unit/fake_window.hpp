#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shell/window.hpp"

namespace tarnwick::testing_support {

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
    // Runs what is queued until `done` holds or the generous deadline passes.
    bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(m_mutex);
            if (!m_ready.wait_until(lock, deadline, [&] { return !m_queue.empty(); })) return done();
            auto fn = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            fn();
        }
        return true;
    }
    // Waits, without running anything, until something is queued.
    bool wait_for_pending(std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(m_mutex);
        return m_ready.wait_for(lock, limit, [&] { return !m_queue.empty(); });
    }
    std::size_t run_all() {
        std::size_t ran = 0;
        for (;;) {
            std::unique_lock lock(m_mutex);
            if (m_queue.empty()) return ran;
            auto fn = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            fn();
            ++ran;
        }
    }
    [[nodiscard]] std::size_t size() {
        std::lock_guard guard(m_mutex);
        return m_queue.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_queue;
};

// A window with scripted answers and a log of every query and request. With a main queue,
// calls from other threads are carried out on the thread that pumps it, as the shell does.
class FakeWindow final : public shell::Window {
public:
    explicit FakeWindow(std::string label = "main") : m_label(std::move(label)) {}

    shell::PhysicalSize size{640, 480};
    shell::PhysicalPosition position{10, 20};
    bool maximized = false, minimized = false, visible = false, decorated = true, fullscreen = false;
    std::set<std::string> failing;  // names of calls that fail
    MainQueue* main = nullptr;
    std::thread::id main_thread = std::this_thread::get_id();

    [[nodiscard]] std::vector<std::string> log() {
        std::lock_guard guard(m_log_mutex);
        return m_log;
    }
    void clear_log() {
        std::lock_guard guard(m_log_mutex);
        m_log.clear();
    }
    void emit(const shell::WindowEvent& event) {
        for (auto& listener : m_listeners) listener(event);
    }
    [[nodiscard]] std::size_t listener_count() const { return m_listeners.size(); }

    const std::string& label() const override { return m_label; }
    shell::Result<shell::Theme> theme() override { return call("theme", [] { return shell::Theme::Light; }); }
    shell::Result<shell::PhysicalSize> inner_size() override { return call("inner_size", [this] { return size; }); }
    shell::Result<shell::PhysicalPosition> outer_position() override {
        return call("outer_position", [this] { return position; });
    }
    shell::Result<bool> is_maximized() override { return call("is_maximized", [this] { return maximized; }); }
    shell::Result<bool> is_minimized() override { return call("is_minimized", [this] { return minimized; }); }
    shell::Result<bool> is_visible() override { return call("is_visible", [this] { return visible; }); }
    shell::Result<bool> is_decorated() override { return call("is_decorated", [this] { return decorated; }); }
    shell::Result<bool> is_fullscreen() override { return call("is_fullscreen", [this] { return fullscreen; }); }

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
    shell::Result<void> maximize() override { return call("maximize", [this] { maximized = true; }); }
    shell::Result<void> unminimize() override { return call("unminimize", [this] { minimized = false; }); }
    shell::Result<void> set_fullscreen(bool on) override {
        return call(std::string("set_fullscreen(") + (on ? "true" : "false") + ")", [=, this] { fullscreen = on; });
    }
    shell::Result<void> show() override { return call("show", [this] { visible = true; }); }
    shell::Result<void> set_focus() override { return call("set_focus", [] {}); }
    shell::Result<void> set_theme(std::optional<shell::Theme>) override { return call("set_theme", [] {}); }
    shell::Result<void> set_background_color(std::optional<shell::Rgba>) override {
        return call("set_background_color", [] {});
    }
    void listen(shell::WindowEventListener listener) override { m_listeners.push_back(std::move(listener)); }

private:
    template <class Fn>
    auto call(const std::string& name, Fn fn) -> shell::Result<decltype(fn())> {
        using T = decltype(fn());
        auto run = [&, this]() -> shell::Result<T> {
            {
                std::lock_guard guard(m_log_mutex);
                m_log.push_back(name);
            }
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
    std::mutex m_log_mutex;
    std::vector<std::string> m_log;
    std::vector<shell::WindowEventListener> m_listeners;
};

} // namespace tarnwick::testing_support
