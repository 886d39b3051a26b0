// The "window-state" plug-in in a real application on a backend without a window system.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "shell/testing.hpp"
#include "fake_backend.hpp"
#include "record_printer.hpp"
#include "scratch_dir.hpp"
#include "shell/builder.hpp"
#include "src/session/window_state.hpp"

namespace tarnwick {
namespace {

namespace we = shell::window_event;

class WindowStatePlugin : public testing::Test {
protected:
    shell::Result<shell::App> build() {
        shell::AppConfig config;
        config.identifier = "com.tarnwick.test";
        config.release_base = *shell::Url::parse("http://127.0.0.1:47300/");
        shell::WindowConfig main;
        main.label = "main";
        main.url = shell::AppPath{"workspace"};
        main.visible = false;
        config.windows = {main};
        auto fake = std::make_unique<tarnwick::test::FakeBackend>(log, root);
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
    // The requests to the backend and the window from `first` on, without the store's queries.
    std::vector<std::string> requests_after(const std::string& first) {
        static const std::set<std::string> QUERIES = {"main.theme",        "main.inner_size",   "main.outer_position",
                                                      "main.is_maximized", "main.is_minimized", "main.is_visible",
                                                      "main.is_decorated", "main.is_fullscreen"};
        const auto lines = log.lines();
        std::vector<std::string> requests;
        std::copy_if(std::find(lines.begin(), lines.end(), first), lines.end(), std::back_inserter(requests),
                     [](const std::string& line) { return !QUERIES.contains(line); });
        return requests;
    }

    shell::Plugin plugin = make_window_state_plugin();
    tarnwick::test::Log log;
    tarnwick::test::FakeBackend* backend = nullptr;
    test::ScratchDir scratch{"tarnwick-window-state-plugin-"};
    std::filesystem::path root = scratch.path();
    std::filesystem::path state_path = root / "config" / "com.tarnwick.test" / ".window-state.json";
};

TEST_F(WindowStatePlugin, FirstRunShowsTheWindowAndWritesItsStateAtExit) {
    auto app = build();
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    backend->while_running = [](tarnwick::test::FakeBackend& b) {
        auto* w = b.created.front();
        w->position = {300, 400};
        w->sink.event(we::Moved{{300, 400}});
        w->size = {1024, 768};
        w->sink.event(we::Resized{{1024, 768}});
        w->sink.event(we::CloseRequested{});
    };
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    EXPECT_EQ(requests_after("backend.create_window(main)"),
              (std::vector<std::string>{"backend.create_window(main)", "main.load(http://127.0.0.1:47300/workspace)",
                                        "main.show", "main.set_focus", "main.destroy", "backend.quit"}));
    EXPECT_EQ(read_state(), serialize_state_file(
                                {{"main", SavedWindowRecord{1024, 768, 300, 400, 10, 20, false, true, true, false}}}));
}

TEST_F(WindowStatePlugin, SavedStateIsAppliedWhenTheWindowIsCreated) {
    write_state(
        R"({"main": [1000, 700, 100, 50, 0, 0, false, true, true, false], "gone": [1, 1, 1, 1, 1, 1, true, true, true, true]})");
    auto app = build();
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    backend->while_running = [](tarnwick::test::FakeBackend& b) {
        b.created.front()->sink.event(we::CloseRequested{});
    };
    EXPECT_EQ(shell::testing::run_loop(*app, {}), 0);
    EXPECT_EQ(requests_after("backend.create_window(main)"),
              (std::vector<std::string>{"backend.create_window(main)", "main.load(http://127.0.0.1:47300/workspace)",
                                        "main.set_decorations(true)", "main.set_outer_position(100,50)",
                                        "main.set_inner_size(1000x700)", "main.set_fullscreen(false)", "main.show",
                                        "main.set_focus", "main.destroy", "backend.quit"}));
    EXPECT_EQ(read_state(),
              serialize_state_file({{"main", SavedWindowRecord{1000, 700, 100, 50, 0, 0, false, true, true, false}},
                                    {"gone", SavedWindowRecord{1, 1, 1, 1, 1, 1, true, true, true, true}}}));
}

TEST_F(WindowStatePlugin, CommandsRunOnAWorkerWhileTheLoopRuns) {
    auto app = build();
    ASSERT_TRUE(app.has_value()) << app.error().describe();
    shell::App handle = *app;
    std::thread worker;
    shell::Result<nlohmann::json> saved, refused, filename;
    backend->while_running = [&](tarnwick::test::FakeBackend& b) {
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
