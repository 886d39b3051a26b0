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
#include "manual_clock.hpp"

namespace tarnwick::test {

namespace detail {
// Made before the engine whose timers run on it, and gone after.
struct OwnMainThread {
    ManualMainThread own_main;
};
} // namespace detail

// An engine without a page: tests raise its events as a page would. A navigation asks the rule,
// as a real engine's does; requests are kept in `requests`. Its timers run on a clock of its own,
// or the main thread it is given; a test fires one by name (`fire`) or moves the clock. It shows
// the offline page under an address of its own (about:blank), unless it is made to take one.
class FakeEngine final : private detail::OwnMainThread, public shell::Engine {
public:
    explicit FakeEngine(shell::EngineRules rules,
                        shell::OfflinePageAddress where = shell::OfflinePageAddress::EnginesOwn)
        : shell::Engine(std::move(rules), own_main, where) {}
    FakeEngine(shell::EngineRules rules, shell::MainThread& main,
               shell::OfflinePageAddress where = shell::OfflinePageAddress::EnginesOwn)
        : shell::Engine(std::move(rules), main, where) {}

    std::vector<std::string> requests;
    std::optional<shell::Url> current;
    ManualClock& clock() { return own_main.clock; }

    void load_address(const shell::Url& address) override {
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
    void reload_document() override { requests.push_back("reload"); }
    void show_offline_page(const std::string& html, const shell::Url& failed,
                           const std::optional<shell::Url>& address) override {
        requests.push_back("offline page " + failed.href());
        offline_html = html;
        offline_address = address;
    }
    void show_progress(std::optional<shell::Rgba> color) override {
        requests.push_back(color ? "progress " + std::to_string(color->r) + "," + std::to_string(color->g) + "," +
                                       std::to_string(color->b)
                                 : "progress off");
    }
    // Fires `which` now if it runs; says whether it did.
    bool fire(shell::EngineTimer which) {
        if (!timer(which).is_running()) return false;
        timer(which).fire_now();
        return true;
    }
    // What `which` was started with, while it runs.
    [[nodiscard]] std::optional<std::chrono::milliseconds> armed_for(shell::EngineTimer which) const {
        return timer(which).delay();
    }

    std::string offline_html;
    std::optional<shell::Url> offline_address; // what the last offline page was to run under
    std::vector<shell::Theme> page_themes; // each change after the first, as the page hears it

private:
    void apply_background(shell::Rgba) override { requests.push_back("background"); }
};

// The fake window as the backend's native window, logging into the backend's log. Its engine hears
// of the window's raises, themes and colours through the shell's own window calls.
class FakeNativeWindow final : public FakeNative {
public:
    FakeNativeWindow(shell::WindowBuilder::Description described, shell::WindowSink given_sink, Log& log,
                     shell::MainThread& main)
        : FakeNative(described.config.label, log, given_sink, described.theme), description(std::move(described)),
          sink(std::move(given_sink)), engine(this->sink.engine, main) {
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
        auto window = std::make_unique<FakeNativeWindow>(description, std::move(sink), m_log, *this);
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
    // Timers run on the test's clock, only as it moves.
    shell::DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return clock.post_delayed(delay, std::move(fn));
    }
    void cancel_delayed(shell::DelayedTask task) override { clock.cancel(task); }
    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

    ManualClock clock;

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
