// The program's assembly on a backend without a window system: order, one setup, one window.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/testing.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "fake_backend.hpp"
#include "scratch_dir.hpp"
#include "src/assembly.hpp"
#include "src/window/main_window.hpp"
#include "src/window/theme_memory.hpp"

namespace {

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Assembly : ::testing::Test {
    tarnwick::test::ScratchDir scratch{"tarnwick-assembly-"};
    std::filesystem::path root = scratch.path();
    tarnwick::test::Log log;
    void SetUp() override { std::filesystem::create_directories(root / "runtime"); }
    shell::Context context() {
        auto config = tarnwick::make_app_config("http://127.0.0.1:47300/");
        return shell::Context{std::move(*config), std::nullopt, tarnwick::make_grant()};
    }
};

TEST_F(Assembly, FirstRunBuildsOneHiddenLightWindowThenTheStoreShowsItAndACloseWritesBothFiles) {
    auto backend = std::make_unique<tarnwick::test::FakeBackend>(log, root);
    tarnwick::test::FakeBackend* fake_backend = backend.get();
    shell::Builder builder = tarnwick::assemble();
    auto app = shell::testing::build(builder, context(), std::move(backend));
    ASSERT_TRUE(app.has_value()) << app.error().describe();

    std::optional<shell::WindowBuilder::Description> description; // the native window is gone after the close
    std::optional<shell::EngineRules> rules; // what its engine interface was given
    fake_backend->while_running = [&](tarnwick::test::FakeBackend& b) {
        ASSERT_EQ(b.created.size(), 1u);
        description = b.created.front()->description;
        rules = b.created.front()->sink.engine;
        b.created.front()->sink.event(shell::window_event::CloseRequested{});
    };
    EXPECT_EQ(shell::testing::run_loop(*app, tarnwick::handle_run_event), 0);

    ASSERT_TRUE(description.has_value());
    const auto* main = &*description;
    EXPECT_EQ(main->config.label, "main");
    EXPECT_EQ(main->config.title, "Tarnwick");
    EXPECT_FALSE(main->config.visible);
    EXPECT_EQ(main->address.href(), "http://127.0.0.1:47300/workspace");
    EXPECT_EQ(main->background, tarnwick::LIGHT_BACKGROUND);
    EXPECT_EQ(main->webview_background, tarnwick::LIGHT_BACKGROUND);
    EXPECT_EQ(main->theme, shell::Theme::Light);
    ASSERT_TRUE(rules.has_value());
    EXPECT_TRUE(rules->on_navigation && rules->on_new_window);

    const auto lines = log.lines();
    auto at = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "backend.create_window(main)"), 1);
    EXPECT_LT(at("backend.init"), at("backend.create_window(main)"));
    // The page is asked for as soon as the window exists, while it is still hidden.
    EXPECT_LT(at("backend.create_window(main)"), at("main.load(http://127.0.0.1:47300/workspace)"));
    EXPECT_LT(at("main.load(http://127.0.0.1:47300/workspace)"), at("main.show"));
    EXPECT_LT(at("main.show"), at("main.set_focus"));

    const auto dir = root / "config" / "com.tarnwick.desktop";
    EXPECT_EQ(read(dir / ".window-theme"), "light");
    const std::string state = read(dir / ".window-state.json");
    EXPECT_TRUE(state.starts_with("{\n  \"main\": {\n    \"width\": 1280,\n")) << state;
}

TEST_F(Assembly, ARememberedDarkThemeColoursTheWindowBeforeItIsBuilt) {
    const auto dir = root / "config" / "com.tarnwick.desktop";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / ".window-theme") << "dark\n";
    auto backend = std::make_unique<tarnwick::test::FakeBackend>(log, root);
    tarnwick::test::FakeBackend* fake_backend = backend.get();
    shell::Builder builder = tarnwick::assemble();
    auto app = shell::testing::build(builder, context(), std::move(backend));
    ASSERT_TRUE(app.has_value());
    std::optional<shell::WindowBuilder::Description> description;
    fake_backend->while_running = [&](tarnwick::test::FakeBackend& b) {
        description = b.created.front()->description;
        b.created.front()->sink.event(shell::window_event::CloseRequested{});
    };
    EXPECT_EQ(shell::testing::run_loop(*app, tarnwick::handle_run_event), 0);
    ASSERT_TRUE(description.has_value());
    EXPECT_EQ(description->background, tarnwick::DARK_BACKGROUND);
    EXPECT_EQ(description->webview_background, tarnwick::DARK_BACKGROUND);
    EXPECT_EQ(description->theme, shell::Theme::Dark);
    EXPECT_EQ(read(dir / ".window-theme"), "dark");
}

} // namespace
