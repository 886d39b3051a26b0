// The single-instance guard alone, on a backend with a plain task loop and the exit signals of
// the real one: the first copy prints "ready" once its loop runs, one JSON line per hand-off and
// "ending" when its exit begins; a later copy hands off and ends inside the build. Its runtime
// folder is the program's own (gtk/directories.hpp), so the real program's later launches reach
// it. For testing the Linux guard against hostile and faulty peers without a window system.
//
//   guard_probe [--exit-ms N] [ANY...]
//
// --exit-ms makes the exit take N ms between its start and the release of the guard, as the real
// program's does while it writes its files and takes its windows down.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "common/backend.hpp"
#include "gtk/directories.hpp"
#include "shell/builder.hpp"
#include "shell/testing.hpp"
#include "src/session/single_instance.hpp"

namespace {

sigset_t exit_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signal);
    return set;
}

class LoopBackend final : public shell::Backend {
public:
    shell::Result<std::filesystem::path> config_dir(const std::string&) override { return shell::fail("none"); }
    shell::Result<std::filesystem::path> runtime_dir() override { return shell::gtk::user_runtime_dir(); }
    shell::Result<void> init(const shell::AppConfig&, const std::optional<shell::Icon>&) override { return {}; }
    shell::Result<std::vector<shell::Monitor>> monitors() override { return std::vector<shell::Monitor>{}; }
    shell::Result<std::unique_ptr<shell::NativeWindow>> create_window(const shell::WindowBuilder::Description&,
                                                                      shell::WindowSink) override {
        return shell::fail("no windows here");
    }
    void run(std::function<void()> on_ready) override {
        on_ready();
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            m_wake.wait(lock, [this] { return m_quit || !m_queue.empty(); });
            while (!m_quit && !m_queue.empty()) {
                std::function<void()> fn = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                fn();
                lock.lock();
            }
        }
    }
    void quit() override {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_wake.notify_all();
    }
    // As the real backend: the first signal asks to end, a second one ends the process at once.
    void watch_end_requests(std::function<void()> request) override {
        std::thread([this, request = std::move(request)] {
            const sigset_t set = exit_signals();
            int signal = 0;
            sigwait(&set, &signal);
            post(request);
            sigwait(&set, &signal);
            ::_exit(128 + signal);
        }).detach();
    }
    void post(std::function<void()> fn) override {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
        m_wake.notify_all();
    }
    // Nothing here is timed.
    shell::DelayedTask post_delayed(std::chrono::milliseconds, std::function<void()>) override { return 0; }
    void cancel_delayed(shell::DelayedTask) override {}
    bool on_main_thread() const override { return std::this_thread::get_id() == m_main; }

private:
    std::thread::id m_main = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_quit = false;
};

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int exit_ms = argc >= 3 && std::string_view(argv[1]) == "--exit-ms" ? std::atoi(argv[2]) : 0;
    // Blocked in every thread, so only the watching thread takes them.
    const sigset_t set = exit_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    shell::Context context;
    context.config.identifier = "com.tarnwick.desktop";
    auto callback = [](shell::App& app, const tarnwick::HandOff& hand_off) {
        say(nlohmann::json{{"cwd", hand_off.working_directory()}, {"args", hand_off.argument_list()}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace));
        tarnwick::bring_main_window_forward(app, hand_off);
    };
    auto app = shell::testing::build(shell::Builder().plugin(tarnwick::make_single_instance_plugin(callback)),
                                     std::move(context), std::make_unique<LoopBackend>());
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().describe().c_str());
        return 1;
    }
    const int code = shell::testing::run_loop(*app, [exit_ms](shell::App&, const shell::RunEvent& event) {
        if (std::holds_alternative<shell::run_event::Ready>(event)) say("ready");
        if (std::holds_alternative<shell::run_event::ExitRequested>(event)) say("ending");
        if (std::holds_alternative<shell::run_event::Exit>(event))
            std::this_thread::sleep_for(std::chrono::milliseconds(exit_ms));
    });
    std::fflush(nullptr);
    std::_Exit(code);
}
