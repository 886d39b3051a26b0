#pragma once

// A backend without a window system: windows are records, the loop is a queue.

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/backend.hpp"

namespace fake {

struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(std::string line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

// An engine without a page: tests raise its events as a page would and read what it was asked.
class Engine final : public shell::Engine {
public:
    explicit Engine(shell::EngineRules rules) : shell::Engine(std::move(rules)) {}

    std::vector<std::string> requests;
    std::optional<shell::Url> current;

    void navigate(const shell::Url& address) override {
        requests.push_back("navigate " + address.href());
        if (navigation_starting(address.href()) == shell::NavigationDecision::Proceed) current = address;
    }
    void set_bounds(shell::Bounds b) override {
        requests.push_back("bounds " + std::to_string(b.width) + "x" + std::to_string(b.height));
    }
    void set_background(std::optional<shell::Rgba>) override { requests.push_back("background"); }
    void focus() override { requests.push_back("focus"); }
    void run_script(std::string_view script) override { requests.push_back("script " + std::string(script)); }
    void set_visible(bool visible) override { requests.push_back(visible ? "visible" : "hidden"); }
    void parent_moved() override { requests.push_back("parent moved"); }
    void reload() override { requests.push_back("reload"); }
    void show_offline_page(const std::string& html, const shell::Url& failed) override {
        requests.push_back("offline page " + failed.href());
        offline_html = html;
    }
    void show_progress(std::optional<shell::Rgba> color) override {
        requests.push_back(color ? "progress " + std::to_string(color->r) + "," + std::to_string(color->g) + "," +
                                       std::to_string(color->b)
                                 : "progress off");
    }
    // Timers run when the test says: `armed` holds each one's delay.
    void arm(shell::EngineTimer timer, std::chrono::milliseconds delay) override {
        armed[static_cast<std::size_t>(timer)] = delay;
    }
    void disarm(shell::EngineTimer timer) override { armed[static_cast<std::size_t>(timer)].reset(); }
    // Fires `timer` if it is armed; says whether it was.
    bool fire(shell::EngineTimer timer) {
        auto& slot = armed[static_cast<std::size_t>(timer)];
        if (!slot) return false;
        slot.reset();
        timer_due(timer);
        return true;
    }
    [[nodiscard]] std::optional<std::chrono::milliseconds> armed_for(shell::EngineTimer timer) const {
        return armed[static_cast<std::size_t>(timer)];
    }

    std::string offline_html;
    std::array<std::optional<std::chrono::milliseconds>, shell::ENGINE_TIMERS> armed{};
};

class NativeWindow final : public shell::NativeWindow {
public:
    NativeWindow(shell::WindowBuilder::Description description, shell::WindowSink sink, Log& log)
        : description(std::move(description)), sink(std::move(sink)), engine(this->sink.engine), m_log(log) {
        visible = this->description.config.visible;
        engine.window_theme(own_theme.value_or(shell::Theme::Light));
        size = {static_cast<std::uint32_t>(this->description.config.width), static_cast<std::uint32_t>(this->description.config.height)};
    }

    shell::WindowBuilder::Description description;
    shell::WindowSink sink;
    Engine engine;
    std::optional<shell::Theme> own_theme = description.theme;
    shell::PhysicalSize size;
    shell::PhysicalPosition position{10, 20};
    bool visible = false, maximized = false, minimized = false, decorated = true, fullscreen = false;
    std::optional<shell::Url> loaded;

    shell::Result<shell::Theme> theme() override { return own_theme.value_or(shell::Theme::Light); }
    shell::Result<shell::PhysicalSize> inner_size() override { return size; }
    shell::Result<shell::PhysicalPosition> outer_position() override { return position; }
    shell::Result<bool> is_maximized() override { return maximized; }
    shell::Result<bool> is_minimized() override { return minimized; }
    shell::Result<bool> is_visible() override { return visible; }
    shell::Result<bool> is_decorated() override { return decorated; }
    shell::Result<bool> is_fullscreen() override { return fullscreen; }
    shell::Result<void> set_decorations(bool on) override { return record("decorations", decorated = on); }
    shell::Result<void> set_outer_position(shell::PhysicalPosition p) override { position = p; return record("move"); }
    shell::Result<void> set_inner_size(shell::PhysicalSize s) override { size = s; return record("resize"); }
    shell::Result<void> maximize() override { return record("maximize", maximized = true); }
    shell::Result<void> unminimize() override { minimized = false; return record("unminimize"); }
    shell::Result<void> set_fullscreen(bool on) override { return record("fullscreen", fullscreen = on); }
    shell::Result<void> show() override { return record("show", visible = true); }
    shell::Result<void> set_focus() override {
        engine.window_raised();
        return record("focus");
    }
    shell::Result<void> set_theme(std::optional<shell::Theme> t) override {
        own_theme = t;
        engine.window_theme(own_theme.value_or(shell::Theme::Light));
        return record("theme");
    }
    shell::Result<void> set_background_color(std::optional<shell::Rgba> color) override {
        engine.set_background(color);
        return record("background");
    }
    void load(const shell::Url& address) override {
        loaded = address;
        m_log.add("load " + address.href());
        engine.navigate(address);
    }
    void destroy() override {
        m_log.add("destroy " + description.config.label);
        sink.event(shell::window_event::Destroyed{});
    }

private:
    shell::Result<void> record(const std::string& what, bool = true) {
        m_log.add(what + " " + description.config.label);
        return {};
    }
    Log& m_log;
};

class Backend final : public shell::Backend {
public:
    Backend(Log& log, std::filesystem::path root) : m_log(log), m_root(std::move(root)) {}

    std::vector<NativeWindow*> created;
    std::function<void(Backend&)> while_running;  // called once the loop runs

    shell::Result<std::filesystem::path> config_dir(const std::string& identifier) override {
        return m_root / "config" / identifier;
    }
    shell::Result<std::filesystem::path> runtime_dir() override { return m_root / "runtime"; }
    shell::Result<void> init(const shell::AppConfig&, const std::optional<shell::Icon>&) override {
        m_log.add("backend init");
        return {};
    }
    shell::Result<std::vector<shell::Monitor>> monitors() override {
        return std::vector<shell::Monitor>{{"fake", {0, 0}, {1920, 1080}, 1.0}};
    }
    shell::Result<std::unique_ptr<shell::NativeWindow>> create_window(const shell::WindowBuilder::Description& description,
                                                                      shell::WindowSink sink) override {
        m_log.add("create " + description.config.label);
        auto window = std::make_unique<NativeWindow>(description, std::move(sink), m_log);
        created.push_back(window.get());
        return window;
    }
    void run(std::function<void()> on_ready) override {
        m_main = std::this_thread::get_id();
        on_ready();
        if (while_running) post([this] { while_running(*this); });
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            while (!m_queue.empty()) {
                auto fn = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                fn();
                lock.lock();
            }
        }
    }
    void quit() override {
        m_log.add("quit");
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wake.notify_all();
    }
    void post(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
        m_wake.notify_all();
    }
    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

private:
    Log& m_log;
    std::filesystem::path m_root;
    std::thread::id m_main = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
};

} // namespace fake
