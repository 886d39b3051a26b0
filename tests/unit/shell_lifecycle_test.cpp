// The shell's lifecycle on a backend without a window system.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "shell/testing.hpp"
#include "fake_backend.hpp"
#include "scratch_dir.hpp"
#include "shell/builder.hpp"

namespace {

using shell::Theme;

struct Lifecycle : ::testing::Test {
    tarnwick::test::Log log;
    tarnwick::test::ScratchDir scratch{"tarnwick-lifecycle-"};
    std::filesystem::path root = scratch.path();
    tarnwick::test::FakeBackend* backend = nullptr;

    shell::Context context(std::vector<shell::WindowConfig> windows) {
        shell::AppConfig config;
        config.identifier = "com.tarnwick.test";
        config.release_base = *shell::Url::parse("http://127.0.0.1:47300/");
        config.windows = std::move(windows);
        return shell::Context{std::move(config), std::nullopt, {}};
    }
    std::unique_ptr<tarnwick::test::FakeBackend> make_backend() {
        auto b = std::make_unique<tarnwick::test::FakeBackend>(log, root);
        backend = b.get();
        return b;
    }
    shell::Plugin recording_plugin(const std::string& name) {
        shell::Plugin p;
        p.name = name;
        p.init = [this, name](shell::App&) -> shell::Result<void> {
            log.add("init " + name);
            return {};
        };
        p.on_window_created = [this, name](shell::Window& w) { log.add(name + " created " + w.label()); };
        p.on_run_event = [this, name](shell::App&, const shell::RunEvent& e) {
            if (std::holds_alternative<shell::run_event::Exit>(e)) log.add(name + " exit");
            if (std::holds_alternative<shell::run_event::ExitRequested>(e)) log.add(name + " exit requested");
        };
        return p;
    }
};

shell::WindowConfig definition(std::string label, bool create) {
    shell::WindowConfig w;
    w.label = std::move(label);
    w.create = create;
    w.url = shell::AppPath{"workspace"};
    return w;
}

TEST_F(Lifecycle, PluginsInitialiseInOrderBeforeTheWindowSystemAndSetupRunsOnceAfterAutoCreation) {
    int setup_calls = 0;
    shell::Builder builder;
    builder.plugin(recording_plugin("first"))
        .plugin(recording_plugin("second"))
        .setup([&](shell::App& app) -> shell::Result<void> {
            ++setup_calls;
            log.add("setup sees " + std::to_string(app.windows().size()) + " windows");
            return {};
        });
    auto app =
        shell::testing::build(builder, context({definition("auto", true), definition("main", false)}), make_backend());
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    backend->while_running = [](tarnwick::test::FakeBackend& b) {
        b.created.front()->sink.event(shell::window_event::CloseRequested{});
    };

    shell::RunEventHook hook = [&](shell::App& a, const shell::RunEvent& e) {
        if (std::holds_alternative<shell::run_event::Ready>(e)) log.add("hook ready");
        if (std::holds_alternative<shell::run_event::Exit>(e))
            log.add("hook exit, windows " + std::to_string(a.windows().size()));
    };
    app->resources().add([&] { log.add("resource released"); });
    EXPECT_EQ(shell::testing::run_loop(*app, hook), 0);
    EXPECT_EQ(setup_calls, 1);
    const std::vector<std::string> expected{"init first",
                                            "init second",
                                            "backend.init",
                                            "backend.create_window(auto)",
                                            "auto.load(http://127.0.0.1:47300/workspace)",
                                            "first created auto",
                                            "second created auto",
                                            "setup sees 1 windows",
                                            "hook ready",
                                            "auto.destroy",
                                            "first exit requested",
                                            "second exit requested",
                                            "backend.quit",
                                            "first exit",
                                            "second exit",
                                            "hook exit, windows 0",
                                            "resource released"};
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(Lifecycle, ResourcesAreReleasedNewestFirstOnlyAfterTheExitEventHasBeenDelivered) {
    shell::Plugin owner = recording_plugin("owner");
    owner.init = [this](shell::App& app) -> shell::Result<void> {
        app.resources().add([this] { log.add("release the plug-in's"); });
        return {};
    };
    shell::Builder builder;
    builder.plugin(owner);
    auto app = shell::testing::build(builder, context({definition("main", true)}), make_backend());
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    app->resources().add([this] { log.add("release the older"); });
    app->resources().add([this] { log.add("release the newer"); });
    backend->while_running = [](tarnwick::test::FakeBackend& b) {
        b.created.front()->sink.event(shell::window_event::CloseRequested{});
    };
    shell::RunEventHook hook = [&](shell::App&, const shell::RunEvent& e) {
        if (std::holds_alternative<shell::run_event::Exit>(e)) log.add("hook exit");
    };
    EXPECT_EQ(shell::testing::run_loop(*app, hook), 0);
    auto lines = log.lines();
    // What follows the end of the loop.
    lines.erase(lines.begin(), std::find(lines.begin(), lines.end(), "backend.quit") + 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"owner exit", "hook exit", "release the newer", "release the older",
                                               "release the plug-in's"}));
}

TEST_F(Lifecycle, CleanUpBeforeExitReleasesNewestFirstAndOnlyOnce) {
    auto app = shell::testing::build(shell::Builder(), context({}), make_backend());
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    app->resources().add([this] { log.add("release the older"); });
    app->resources().add([this] { log.add("release the newer"); });
    app->cleanup_before_exit();
    app->cleanup_before_exit();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"backend.init", "release the newer", "release the older"}));
}

TEST_F(Lifecycle, FailingPluginStopsTheBuildBeforeLaterPluginsAndTheWindowSystem) {
    shell::Plugin failing;
    failing.name = "broken";
    failing.init = [](shell::App&) -> shell::Result<void> { return shell::fail("no luck"); };
    shell::Builder builder;
    builder.plugin(failing).plugin(recording_plugin("later"));
    auto app = shell::testing::build(builder, context({}), make_backend());
    ASSERT_FALSE(app.has_value());
    EXPECT_EQ(app.error().describe(), "plugin broken failed to initialize: no luck");
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Lifecycle, CloseRequestReachesAppHooksBeforeWindowListenersAndWorkerCallsRunOnTheMainThread) {
    shell::Builder builder;
    builder.on_window_event([&](shell::App&, shell::Window& w, const shell::WindowEvent& e) {
        if (std::holds_alternative<shell::window_event::CloseRequested>(e)) log.add("hook close " + w.label());
    });
    builder.setup([&](shell::App& app) -> shell::Result<void> {
        auto b = shell::WindowBuilder::from(app, definition("main", false));
        if (!b) return std::unexpected(b.error());
        b->theme(Theme::Dark);
        auto w = b->build();
        if (!w) return std::unexpected(w.error());
        (*w)->listen([this](const shell::WindowEvent& e) {
            if (std::holds_alternative<shell::window_event::CloseRequested>(e)) log.add("listener close");
        });
        return {};
    });
    auto app = shell::testing::build(builder, context({}), make_backend());
    ASSERT_TRUE(app.has_value());
    shell::App handle = *app;
    std::optional<shell::Result<Theme>> theme_from_worker;
    backend->while_running = [&](tarnwick::test::FakeBackend& b) {
        // A worker thread's query waits for the main loop, which is free while it waits.
        std::thread worker([&] {
            theme_from_worker = handle.window("main")->theme();
            b.post([&b] { b.created.front()->sink.event(shell::window_event::CloseRequested{}); });
        });
        worker.detach();
    };
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    ASSERT_TRUE(theme_from_worker.has_value());
    EXPECT_EQ(theme_from_worker->value(), Theme::Dark);
    auto lines = log.lines();
    auto at = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
    EXPECT_LT(at("hook close main"), at("listener close"));
    EXPECT_LT(at("listener close"), at("main.destroy"));
    // A closed window answers errors rather than dangling.
    EXPECT_EQ(handle.window("main"), nullptr);
}

TEST_F(Lifecycle, ALabelCanOnlyBeBuiltOnce) {
    shell::Builder builder;
    std::optional<shell::Result<shell::Window*>> second;
    builder.setup([&](shell::App& app) -> shell::Result<void> {
        (void)shell::WindowBuilder::from(app, definition("main", false))->build();
        second = shell::WindowBuilder::from(app, definition("main", false))->build();
        app.exit(0);
        return {};
    });
    auto app = shell::testing::build(builder, context({}), make_backend());
    ASSERT_TRUE(app.has_value());
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());
}

// The grant is asked first for any call that names a command, whatever else the call carries, and
// the refusal names the key exactly, NUL and all.
TEST_F(Lifecycle, TheGrantDecidesBeforeTheArgumentsAndTheRefusalNamesTheExactKey) {
    shell::Context ctx = context({definition("main", true)});
    ctx.grant.rows.push_back(shell::GrantRow{"plugin:window|set_theme", {"main"}, {}, {}, std::nullopt});
    shell::Builder builder;
    auto app = shell::testing::build(builder, std::move(ctx), make_backend());
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    const std::string nul_key("plugin:window|set_theme\0x", 25);
    struct Case {
        const char* page;
        std::string message;
        std::string expected;
    };
    const std::string refused = "Command plugin:window|set_theme not allowed by ACL";
    const std::string theme = R"("cmd":"plugin:window|set_theme")";
    const std::vector<Case> cases{
        {"http://127.0.0.1:47301/", R"({"id":1,)" + theme + R"(,"args":"dark"})", refused},
        {"http://127.0.0.1:47301/", R"({"id":1,)" + theme + R"(,"args":null})", refused},
        {"http://127.0.0.1:47301/", R"({"id":1,)" + theme + R"(,"args":[]})", refused},
        {"http://127.0.0.1:47301/", R"({"id":1,)" + theme + R"(,"args":5})", refused},
        {"http://127.0.0.1:47301/", "{" + theme + "}", refused},
        {"http://127.0.0.1:47301/", R"({"id":-1,)" + theme + R"(,"origin":"http://127.0.0.1:47300"})", refused},
        {"http://127.0.0.1:47300/", R"({"id":1,"cmd":"plugin:window|set_theme\u0000x","args":{}})",
         "Command " + nul_key + " not allowed by ACL"},
        // Granted: now the rest of the call is judged.
        {"http://127.0.0.1:47300/", R"({"id":1,)" + theme + R"(,"args":"dark"})",
         R"(bridge message needs "args": an object)"},
        {"http://127.0.0.1:47300/", R"({"id":1,"args":{}})", R"(bridge message needs "cmd": a string)"},
    };
    std::vector<std::string> answers;
    backend->while_running = [&](tarnwick::test::FakeBackend& b) {
        for (const auto& c : cases) {
            b.created.front()->sink.engine.on_bridge_call(
                shell::BridgeCall{*shell::Url::parse(c.page), c.message, [&](shell::Result<nlohmann::json> result) {
                                      answers.push_back(result ? "ran" : result.error().message);
                                  }});
        }
        b.created.front()->sink.event(shell::window_event::CloseRequested{});
    };
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(answers[i], cases[i].expected) << cases[i].message;
}

} // namespace
