// The "window-state" plug-in in a real application on a backend without a window system.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "shell/testing.hpp"
#include "fake_backend.hpp"
#include "record_printer.hpp"
#include "shell/builder.hpp"
#include "src/session/window_state.hpp"

namespace tarnwick {
namespace {

namespace we = shell::window_event;

class WindowStatePlugin : public testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() /
               ("tarnwick-window-state-plugin-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root);
        state_path = root / "config" / "com.tarnwick.test" / ".window-state.json";
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    shell::Result<shell::App> build() {
        shell::AppConfig config;
        config.identifier = "com.tarnwick.test";
        config.release_base = *shell::Url::parse("http://127.0.0.1:47300/");
        shell::WindowConfig main;
        main.label = "main";
        main.url = shell::AppPath{"workspace"};
        main.visible = false;
        config.windows = {main};
        auto fake = std::make_unique<fake::Backend>(log, root);
        backend = fake.get();
        shell::Builder builder;
        builder.plugin(plugin);
        return shell::testing::build(builder, shell::Context{std::move(config), std::nullopt, {}}, std::move(fake));
    }
    void write_state(const std::string& text) {
        std::filesystem::create_directories(state_path.parent_path());
        std::ofstream(state_path, std::ios::binary) << text;
    }
    [[nodiscard]] std::string read_state() const {
        std::ifstream in(state_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> lines_after(const std::string& first) {
        auto lines = log.snapshot();
        const auto at = std::find(lines.begin(), lines.end(), first);
        return {at, lines.end()};
    }

    shell::Plugin plugin = make_window_state_plugin();
    fake::Log log;
    fake::Backend* backend = nullptr;
    std::filesystem::path root, state_path;
};

TEST_F(WindowStatePlugin, FirstRunShowsTheWindowAndWritesItsStateAtExit) {
    auto app = build();
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    backend->while_running = [](fake::Backend& b) {
        auto* w = b.created.front();
        w->position = {300, 400};
        w->sink.event(we::Moved{{300, 400}});
        w->size = {1024, 768};
        w->sink.event(we::Resized{{1024, 768}});
        w->sink.event(we::CloseRequested{});
    };
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    EXPECT_EQ(lines_after("create main"), (std::vector<std::string>{"create main", "load http://127.0.0.1:47300/workspace",
                                                                     "show main", "focus main", "destroy main", "quit"}));
    EXPECT_EQ(read_state(), serialize_state_file({{"main", SavedWindowRecord{1024, 768, 300, 400, 10, 20, false, true, true, false}}}));
}

TEST_F(WindowStatePlugin, SavedStateIsAppliedWhenTheWindowIsCreated) {
    write_state(R"({"main": [1000, 700, 100, 50, 0, 0, false, true, true, false], "gone": [1, 1, 1, 1, 1, 1, true, true, true, true]})");
    auto app = build();
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    backend->while_running = [](fake::Backend& b) { b.created.front()->sink.event(we::CloseRequested{}); };
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    EXPECT_EQ(lines_after("create main"),
              (std::vector<std::string>{"create main", "load http://127.0.0.1:47300/workspace", "decorations main",
                                        "move main", "resize main", "fullscreen main", "show main", "focus main",
                                        "destroy main", "quit"}));
    EXPECT_EQ(read_state(), serialize_state_file({{"main", SavedWindowRecord{1000, 700, 100, 50, 0, 0, false, true, true, false}},
                                                  {"gone", SavedWindowRecord{1, 1, 1, 1, 1, 1, true, true, true, true}}}));
}

TEST_F(WindowStatePlugin, CommandsRunOnAWorkerWhileTheLoopRuns) {
    auto app = build();
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    shell::App handle = *app;
    std::thread worker;
    shell::Result<nlohmann::json> saved, refused, filename;
    backend->while_running = [&](fake::Backend& b) {
        worker = std::thread([&] {
            saved = plugin.commands.at("save_window_state")(handle, nlohmann::json::object());
            refused = plugin.commands.at("restore_state")(handle, {{"label", "main"}, {"flags", 64}});
            filename = plugin.commands.at("filename")(handle, nlohmann::json::object());
            b.post([&b] { b.created.front()->sink.event(we::CloseRequested{}); });
        });
    };
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    worker.join();
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    EXPECT_TRUE(saved->is_null());
    EXPECT_EQ(refused.error().message, "Invalid state flags bits: 64");
    EXPECT_EQ(*filename, ".window-state.json");
    EXPECT_TRUE(read_state().starts_with("{\n  \"main\": {\n    \"width\": 800,"));
}

} // namespace
} // namespace tarnwick
