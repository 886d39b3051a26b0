#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>

#include "src/window/theme_memory.hpp"
#include "shell/testing.hpp"
#include "shell/builder.hpp"
#include "fake_backend.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Theme;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ThemeMemory : public testing::Test {
protected:
    ThemeMemory() {
        shell::Context context;
        context.config.identifier = "com.tarnwick.desktop";
        app.emplace(shell::testing::build(shell::Builder(), std::move(context),
                                          std::make_unique<tarnwick::test::FakeBackend>(log, root))
                        .value());
        file = root / "config" / "com.tarnwick.desktop" / ".window-theme";
    }
    tarnwick::test::Log log;
    tarnwick::test::ScratchDir scratch{"tarnwick-memory-"};
    fs::path root = scratch.path();
    fs::path file;
    std::optional<shell::App> app;
};

TEST_F(ThemeMemory, PathIsInTheConfigurationDirectory) { EXPECT_EQ(tarnwick::theme_file_path(*app), file); }

TEST_F(ThemeMemory, FirstStartReadsLightThenASaveCreatesDirectoryAndFile) {
    EXPECT_EQ(tarnwick::load_saved_theme(*app), Theme::Light);
    tarnwick::save_theme(*app, Theme::Dark);
    EXPECT_EQ(contents(file), "dark");
    EXPECT_EQ(tarnwick::load_saved_theme(*app), Theme::Dark);
}

TEST_F(ThemeMemory, CloseRequestRecordsTheWindowsTheme) {
    tarnwick::test::FakeWindow dark;
    dark.own_theme = Theme::Dark;
    tarnwick::handle_window_event(*app, dark, shell::window_event::Moved{{1, 2}});
    tarnwick::handle_window_event(*app, dark, shell::window_event::Destroyed{});
    tarnwick::handle_window_event(*app, dark, shell::window_event::ThemeChanged{Theme::Dark});
    EXPECT_FALSE(fs::exists(file)) << "only a close request records";
    tarnwick::handle_window_event(*app, dark, shell::window_event::CloseRequested{});
    EXPECT_EQ(contents(file), "dark");
}

TEST_F(ThemeMemory, FailedThemeQueryKeepsTheFile) {
    tarnwick::save_theme(*app, Theme::Dark);
    tarnwick::test::FakeWindow broken;
    broken.failing = {"theme"};
    tarnwick::handle_window_event(*app, broken, shell::window_event::CloseRequested{});
    EXPECT_EQ(contents(file), "dark");
}

TEST_F(ThemeMemory, ExitWithoutAMainWindowWritesNothing) {
    tarnwick::handle_run_event(*app, shell::run_event::Exit{});
    EXPECT_FALSE(fs::exists(file));
}

// The hooks as the assembled program registers them, on a running loop.
class ThemeMemoryRunning : public testing::Test {
protected:
    ThemeMemoryRunning() { file = root / "config" / "com.tarnwick.desktop" / ".window-theme"; }

    // Runs the loop with one window `main`, doing `act` once it runs.
    void run(std::function<void(shell::App&, tarnwick::test::FakeNativeWindow&)> act) {
        shell::Context context;
        context.config.identifier = "com.tarnwick.desktop";
        context.config.release_base = shell::Url::parse("http://127.0.0.1:47300/").value();
        shell::WindowConfig main;
        main.url = shell::AppPath{"workspace"};
        context.config.windows = {main};
        auto backend = std::make_unique<tarnwick::test::FakeBackend>(log, root);
        tarnwick::test::FakeBackend* raw = backend.get();
        shell::Builder builder;
        builder.on_window_event(tarnwick::handle_window_event);
        auto app = shell::testing::build(builder, std::move(context), std::move(backend));
        ASSERT_TRUE(app.has_value());
        raw->while_running = [&](tarnwick::test::FakeBackend& b) { act(*app, *b.created.front()); };
        EXPECT_EQ(shell::testing::run_loop(*app, tarnwick::handle_run_event), 0);
    }

    void put(std::string_view text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    tarnwick::test::Log log;
    tarnwick::test::ScratchDir scratch{"tarnwick-running-"};
    fs::path root = scratch.path();
    fs::path file;
};

TEST_F(ThemeMemoryRunning, ClosingADarkWindowRecordsDarkForTheNextStart) {
    put("light");
    run([](shell::App&, tarnwick::test::FakeNativeWindow& window) {
        window.own_theme = Theme::Dark; // as the page's set-theme call leaves it
        window.sink.event(shell::window_event::CloseRequested{});
    });
    EXPECT_EQ(contents(file), "dark");
}

TEST_F(ThemeMemoryRunning, ExitAfterTheWindowIsGoneWritesNothing) {
    put("light");
    run([](shell::App&, tarnwick::test::FakeNativeWindow& window) {
        window.own_theme = Theme::Dark;
        window.destroy(); // gone without a close request
    });
    EXPECT_EQ(contents(file), "light");
}

TEST_F(ThemeMemoryRunning, ExitWhileTheMainWindowExistsRecordsItsTheme) {
    put("light");
    run([](shell::App& app, tarnwick::test::FakeNativeWindow& window) {
        window.own_theme = Theme::Dark;
        app.exit(0);
    });
    EXPECT_EQ(contents(file), "dark");
}

TEST(ThemeMemoryWithoutDirectory, ReadsLightAndSavesNothing) {
    tarnwick::test::Log log;
    auto backend = std::make_unique<tarnwick::test::FakeBackend>(log, "");
    backend->no_directories = true;
    auto app = shell::testing::build(shell::Builder(), shell::Context{}, std::move(backend)).value();
    EXPECT_FALSE(tarnwick::theme_file_path(app).has_value());
    EXPECT_EQ(tarnwick::load_saved_theme(app), Theme::Light);
}

} // namespace
