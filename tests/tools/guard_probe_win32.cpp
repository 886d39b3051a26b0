// The single-instance guard alone, on a backend that only pumps the thread's messages: the
// first copy prints "first" and then one JSON line per hand-off; a later copy hands off and
// ends inside the build. For testing the Windows guard under Wine without a web view.
//
//   guard_probe_win32 [--exit-after N] [ANY...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/testing.hpp"
#include "common/backend.hpp"
#include "shell/builder.hpp"
#include "src/session/single_instance.hpp"

namespace {

constexpr UINT RUN_ON_MAIN = WM_APP + 1;

class PumpBackend final : public shell::Backend {
public:
    shell::Result<std::filesystem::path> config_dir(const std::string&) override { return shell::fail("none"); }
    shell::Result<std::filesystem::path> runtime_dir() override { return shell::fail("none"); }
    shell::Result<void> init(const shell::AppConfig&, const std::optional<shell::Icon>&) override { return {}; }
    shell::Result<std::vector<shell::Monitor>> monitors() override { return std::vector<shell::Monitor>{}; }
    shell::Result<std::unique_ptr<shell::NativeWindow>> create_window(const shell::WindowBuilder::Description&,
                                                                      shell::WindowSink) override {
        return shell::fail("no windows here");
    }
    void run(std::function<void()> on_ready) override {
        on_ready();
        MSG msg;
        while (!m_quit && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == RUN_ON_MAIN) {
                auto* fn = reinterpret_cast<std::function<void()>*>(msg.lParam);
                (*fn)();
                delete fn;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void quit() override {
        m_quit = true;
        PostThreadMessageW(m_thread, WM_NULL, 0, 0);
    }
    void post(std::function<void()> fn) override {
        auto* boxed = new std::function<void()>(std::move(fn));
        if (!PostThreadMessageW(m_thread, RUN_ON_MAIN, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
    }
    // Nothing here is timed.
    shell::DelayedTask post_delayed(std::chrono::milliseconds, std::function<void()>) override { return 0; }
    void cancel_delayed(shell::DelayedTask) override {}
    bool on_main_thread() const override { return GetCurrentThreadId() == m_thread; }

private:
    DWORD m_thread = GetCurrentThreadId();
    bool m_quit = false;
};

} // namespace

int main(int argc, char** argv) {
    int exit_after = 1;
    if (argc >= 3 && std::string(argv[1]) == "--exit-after") exit_after = std::atoi(argv[2]);
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the thread's queue, for posts before run

    shell::Context context;
    context.config.identifier = "com.tarnwick.desktop";
    int deliveries = 0;
    auto callback = [&](shell::App& app, const tarnwick::HandOff& hand_off) {
        std::printf("%s\n", nlohmann::json{{"cwd", hand_off.working_directory()}, {"args", hand_off.argument_list()}}
                                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                                .c_str());
        std::fflush(stdout);
        tarnwick::bring_main_window_forward(app, hand_off);
        if (++deliveries == exit_after) app.exit(0);
    };
    auto app = shell::testing::build(shell::Builder().plugin(tarnwick::make_single_instance_plugin(callback)),
                                     std::move(context), std::make_unique<PumpBackend>());
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().describe().c_str());
        return 1;
    }
    std::printf("first\n");
    std::fflush(stdout);
    return shell::testing::run_loop(*app, [](shell::App&, const shell::RunEvent&) {});
}
