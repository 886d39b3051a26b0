// What every window shares, over the fake backend's hooks: the theme sequence, the closed guard,
// the command table and its worker.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "fake_backend.hpp"
#include "scratch_dir.hpp"
#include "shell/builder.hpp"
#include "shell/plugin.hpp"
#include "shell/testing.hpp"
#include "shell/window_commands.hpp"

namespace {

using shell::Theme;
namespace we = shell::window_event;

struct WindowSeam : ::testing::Test {
    tarnwick::test::Log log;
    tarnwick::test::ScratchDir scratch{"tarnwick-window-seam-"};
    tarnwick::test::FakeBackend* backend = nullptr;
    std::vector<shell::WindowEvent> events;

    // Runs one window `main` with `body` on the loop, then closes it.
    void run(shell::Builder builder, const std::function<void(shell::App&, tarnwick::test::FakeNativeWindow&)>& body,
             shell::Grant grant = {}) {
        shell::Context context;
        context.config.identifier = "com.tarnwick.test";
        context.config.release_base = *shell::Url::parse("http://127.0.0.1:47300/");
        shell::WindowConfig main;
        main.url = shell::AppPath{"workspace"};
        context.config.windows = {main};
        context.grant = std::move(grant);
        builder.on_window_event(
            [this](shell::App&, shell::Window&, const shell::WindowEvent& e) { events.push_back(e); });
        auto b = std::make_unique<tarnwick::test::FakeBackend>(log, scratch.path());
        backend = b.get();
        auto app = shell::testing::build(builder, std::move(context), std::move(b));
        ASSERT_TRUE(app.has_value()) << app.error().describe();
        backend->while_running = [&](tarnwick::test::FakeBackend& fake) {
            body(*app, *fake.created.front());
            if (app->window("main")) fake.created.front()->sink.event(we::CloseRequested{});
        };
        EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    }
    [[nodiscard]] std::vector<Theme> theme_changes() const {
        std::vector<Theme> changes;
        for (const auto& e : events)
            if (auto* t = std::get_if<we::ThemeChanged>(&e)) changes.push_back(t->theme);
        return changes;
    }
};

// The engine hears a change once, the program once, and a request that changes nothing is silent.
TEST_F(WindowSeam, ThemeChangesReachTheEngineAndTheProgramOnceEach) {
    std::vector<Theme> page;
    run(shell::Builder{}, [&](shell::App& app, tarnwick::test::FakeNativeWindow& native) {
        shell::Window& window = *app.window("main");
        ASSERT_TRUE(window.set_theme(Theme::Light)); // the system's already
        ASSERT_TRUE(window.set_theme(Theme::Dark));
        ASSERT_TRUE(window.set_theme(Theme::Dark));
        EXPECT_EQ(window.theme().value(), Theme::Dark);
        ASSERT_TRUE(window.set_theme(std::nullopt));
        EXPECT_EQ(window.theme().value(), Theme::Light);
        page = native.engine.page_themes;
    });
    EXPECT_EQ(theme_changes(), (std::vector<Theme>{Theme::Dark, Theme::Light}));
    EXPECT_EQ(page, (std::vector<Theme>{Theme::Dark, Theme::Light}));
}

// Once closed, a window the program still holds answers one message and reaches no hook.
TEST_F(WindowSeam, AClosedWindowAnswersOneMessageAndReachesNoHook) {
    std::vector<std::string> answers;
    std::vector<std::string> after_close;
    run(shell::Builder{}, [&](shell::App& app, tarnwick::test::FakeNativeWindow& native) {
        shell::Window* held = app.window("main");
        native.sink.event(we::CloseRequested{});
        log.clear();
        answers = {held->set_theme(Theme::Dark).error().message, held->inner_size().error().message,
                   held->set_focus().error().message};
        after_close = log.lines();
    });
    EXPECT_EQ(answers, std::vector<std::string>(3, "the window main is closed"));
    EXPECT_TRUE(after_close.empty());
}

TEST(CommandKey, OneReadingForTheGrantAndTheDispatcher) {
    struct Case {
        const char* key;
        const char* plugin; // nullptr: not a command key
        const char* command;
    };
    for (const Case& c : std::initializer_list<Case>{{"plugin:window|set_theme", "window", "set_theme"},
                                                     {"plugin:a|b|c", "a", "b|c"},
                                                     {"plugin:|set_theme", nullptr, nullptr},
                                                     {"plugin:window|", nullptr, nullptr},
                                                     {"plugin:window", nullptr, nullptr},
                                                     {"window|set_theme", nullptr, nullptr},
                                                     {"Plugin:window|set_theme", nullptr, nullptr}}) {
        auto parsed = shell::parse_command_key(c.key);
        ASSERT_EQ(parsed.has_value(), c.plugin != nullptr) << c.key;
        if (!parsed) continue;
        EXPECT_EQ(parsed->plugin, c.plugin);
        EXPECT_EQ(parsed->command, c.command);
        EXPECT_EQ(shell::command_key(parsed->plugin, parsed->command), c.key);
    }
}

// The window commands are the shell's plug-in, run on the main thread with the calling window;
// plug-in commands run on one worker, in the order they were called.
TEST_F(WindowSeam, WindowCommandsRunOnTheMainThreadAndPluginCommandsOnOneWorkerInOrder) {
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> ran;
    shell::Plugin probe;
    probe.name = "probe";
    probe.commands["note"] = [&](shell::App&, const nlohmann::json& args) -> shell::Result<nlohmann::json> {
        std::lock_guard lock(mutex);
        ran.emplace_back(args.at("n").get<int>(), std::this_thread::get_id());
        return args.at("n");
    };
    shell::Grant grant;
    for (const std::string& key :
         {shell::command_key(shell::window_commands::WINDOW_PLUGIN, shell::window_commands::SET_THEME),
          std::string("plugin:probe|note")})
        grant.rows.push_back(shell::GrantRow{key, {"main"}, {}, {}, std::nullopt});
    std::vector<std::string> answers;
    std::thread::id main_thread;
    shell::Builder builder;
    builder.plugin(probe);
    run(
        std::move(builder),
        [&](shell::App&, tarnwick::test::FakeNativeWindow& native) {
            main_thread = std::this_thread::get_id();
            const auto page = *shell::Url::parse("http://127.0.0.1:47300/");
            auto answer = [&](shell::Result<nlohmann::json> r) {
                answers.push_back(r ? r->dump() : r.error().message);
            };
            for (int n = 0; n < 8; ++n)
                native.sink.engine.on_bridge_call(shell::BridgeCall{
                    page, R"({"id":1,"cmd":"plugin:probe|note","args":{"n":)" + std::to_string(n) + "}}", answer});
            native.sink.engine.on_bridge_call(
                shell::BridgeCall{page, R"({"id":2,"cmd":"plugin:window|set_theme","args":{"theme":"dark"}})", answer});
            // Set at once, on this thread, before any worker's reply has come back.
            EXPECT_EQ(native.own_theme, Theme::Dark);
            EXPECT_EQ(answers, (std::vector<std::string>{"null"})) << "the workers' replies come through the loop";
            // The worker needs nothing of this thread.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for (;;) {
                {
                    std::lock_guard lock(mutex);
                    if (ran.size() == 8 || std::chrono::steady_clock::now() > deadline) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        grant);
    ASSERT_EQ(ran.size(), 8u);
    std::set<std::thread::id> threads;
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].first, static_cast<int>(i));
        threads.insert(ran[i].second);
    }
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_FALSE(threads.contains(main_thread));
}

} // namespace
