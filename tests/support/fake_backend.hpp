#pragma once

// A backend without a window system: windows are the fake window, the loop is a queue.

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
#include "fake_window.hpp"

namespace tarnwick::test {

// An engine without a page: tests raise its events as a page would. A navigation asks the rule,
// as a real engine's does; requests are kept in `requests`, timers run when the test fires them.
class FakeEngine final : public shell::Engine {
public:
    explicit FakeEngine(shell::EngineRules rules) : shell::Engine(std::move(rules)) {}

    std::vector<std::string> requests;
    std::optional<shell::Url> current;

    void navigate(const shell::Url& address) override {
        requests.push_back("navigate " + address.href());
        if (navigation_starting(address.href()) == shell::NavigationDecision::Proceed) current = address;
    }
    void set_bounds(shell::Bounds b) override {
        requests.push_back("bounds " + std::to_string(b.width) + "x" + std::to_string(b.height));
    }
    void focus() override { requests.push_back("focus"); }
    void run_script(std::string_view script) override { requests.push_back("script " + std::string(script)); }
    void set_visible(bool visible) override { requests.push_back(visible ? "visible" : "hidden"); }
    void parent_moved() override { requests.push_back("parent moved"); }
    void page_theme(shell::Theme theme) override { page_themes.push_back(theme); }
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
    std::vector<shell::Theme> page_themes; // each change after the first, as the page hears it
    std::array<std::optional<std::chrono::milliseconds>, shell::ENGINE_TIMERS> armed{};

private:
    void apply_background(shell::Rgba) override { requests.push_back("background"); }
};

// The fake window as the backend's native window, logging into the backend's log. Its engine hears
// of the window's raises, themes and colours through the shell's own window calls.
class FakeNativeWindow final : public FakeNative {
public:
    FakeNativeWindow(shell::WindowBuilder::Description described, shell::WindowSink given_sink, Log& log)
        : FakeNative(described.config.label, log, given_sink, described.theme), description(std::move(described)),
          sink(std::move(given_sink)), engine(this->sink.engine) {
        visible = this->description.config.visible;
        size = {static_cast<std::uint32_t>(this->description.config.width),
                static_cast<std::uint32_t>(this->description.config.height)};
        engine_ready();
    }

    shell::WindowBuilder::Description description;
    shell::WindowSink sink;
    FakeEngine engine;

    void load(const shell::Url& address) override {
        note("load(" + address.href() + ")");
        FakeNative::load(address);
    }
    void destroy() override {
        note("destroy");
        report(shell::window_event::Destroyed{});
    }

private:
    shell::Engine* web_engine() override { return &engine; }
};

class FakeBackend final : public shell::Backend {
public:
    FakeBackend(Log& log, std::filesystem::path root) : m_log(log), m_root(std::move(root)) {}

    std::vector<FakeNativeWindow*> created;
    std::function<void(FakeBackend&)> while_running; // called once the loop runs
    bool no_directories = false; // as on a system without a home

    shell::Result<std::filesystem::path> config_dir(const std::string& identifier) override {
        if (no_directories) return shell::fail("no configuration directory");
        return m_root / "config" / identifier;
    }
    shell::Result<std::filesystem::path> runtime_dir() override {
        if (no_directories) return shell::fail("no runtime directory");
        return m_root / "runtime";
    }
    shell::Result<void> init(const shell::AppConfig&, const std::optional<shell::Icon>&) override {
        m_log.add("backend.init");
        return {};
    }
    shell::Result<std::vector<shell::Monitor>> monitors() override {
        return std::vector<shell::Monitor>{{"fake", {0, 0}, {1920, 1080}, 1.0}};
    }
    shell::Result<std::unique_ptr<shell::NativeWindow>>
    create_window(const shell::WindowBuilder::Description& description, shell::WindowSink sink) override {
        m_log.add("backend.create_window(" + description.config.label + ")");
        auto window = std::make_unique<FakeNativeWindow>(description, std::move(sink), m_log);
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
        m_log.add("backend.quit");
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

} // namespace tarnwick::test
