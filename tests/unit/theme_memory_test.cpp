#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "src/window/theme_memory.hpp"
#include "shell/testing.hpp"
#include "shell/builder.hpp"
#include "tests/support/fake_backend.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Theme;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A window whose theme query answers what the test says.
class StubWindow final : public shell::Window {
public:
    explicit StubWindow(shell::Result<Theme> theme) : m_theme(std::move(theme)) {}
    const std::string& label() const override { return m_label; }
    shell::Result<Theme> theme() override { return m_theme; }
    shell::Result<shell::PhysicalSize> inner_size() override { return shell::fail("stub"); }
    shell::Result<shell::PhysicalPosition> outer_position() override { return shell::fail("stub"); }
    shell::Result<bool> is_maximized() override { return shell::fail("stub"); }
    shell::Result<bool> is_minimized() override { return shell::fail("stub"); }
    shell::Result<bool> is_visible() override { return shell::fail("stub"); }
    shell::Result<bool> is_decorated() override { return shell::fail("stub"); }
    shell::Result<bool> is_fullscreen() override { return shell::fail("stub"); }
    shell::Result<void> set_decorations(bool) override { return shell::fail("stub"); }
    shell::Result<void> set_outer_position(shell::PhysicalPosition) override { return shell::fail("stub"); }
    shell::Result<void> set_inner_size(shell::PhysicalSize) override { return shell::fail("stub"); }
    shell::Result<void> maximize() override { return shell::fail("stub"); }
    shell::Result<void> unminimize() override { return shell::fail("stub"); }
    shell::Result<void> set_fullscreen(bool) override { return shell::fail("stub"); }
    shell::Result<void> show() override { return shell::fail("stub"); }
    shell::Result<void> set_focus() override { return shell::fail("stub"); }
    shell::Result<void> set_theme(std::optional<Theme>) override { return shell::fail("stub"); }
    shell::Result<void> set_background_color(std::optional<shell::Rgba>) override { return shell::fail("stub"); }
    void listen(shell::WindowEventListener) override {}

private:
    std::string m_label = "main";
    shell::Result<Theme> m_theme;
};

// A backend that cannot resolve the configuration directory.
class NoDirectoryBackend final : public shell::Backend {
public:
    shell::Result<fs::path> config_dir(const std::string&) override { return shell::fail("no home"); }
    shell::Result<fs::path> runtime_dir() override { return shell::fail("no runtime"); }
    shell::Result<void> init(const shell::AppConfig&, const std::optional<shell::Icon>&) override { return {}; }
    shell::Result<std::vector<shell::Monitor>> monitors() override { return std::vector<shell::Monitor>{}; }
    shell::Result<std::unique_ptr<shell::NativeWindow>> create_window(const shell::WindowBuilder::Description&,
                                                                      shell::WindowSink) override {
        return shell::fail("no windows");
    }
    void run(std::function<void()>) override {}
    void quit() override {}
    void post(std::function<void()>) override {}
    bool on_main_thread() const override { return true; }
};

class ThemeMemory : public testing::Test {
protected:
    ThemeMemory() {
        std::random_device random;
        root = fs::temp_directory_path() / ("tarnwick-memory-" + std::to_string(random()) + std::to_string(random()));
        shell::Context context;
        context.config.identifier = "com.tarnwick.desktop";
        app.emplace(shell::testing::build(shell::Builder(), std::move(context), std::make_unique<fake::Backend>(log, root)).value());
        file = root / "config" / "com.tarnwick.desktop" / ".window-theme";
    }
    ~ThemeMemory() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fake::Log log;
    fs::path root;
    fs::path file;
    std::optional<shell::App> app;
};

TEST_F(ThemeMemory, PathIsInTheConfigurationDirectory) {
    EXPECT_EQ(tarnwick::theme_file_path(*app), file);
}

TEST_F(ThemeMemory, FirstStartReadsLightThenASaveCreatesDirectoryAndFile) {
    EXPECT_EQ(tarnwick::load_saved_theme(*app), Theme::Light);
    tarnwick::save_theme(*app, Theme::Dark);
    EXPECT_EQ(contents(file), "dark");
    EXPECT_EQ(tarnwick::load_saved_theme(*app), Theme::Dark);
}

TEST_F(ThemeMemory, CloseRequestRecordsTheWindowsTheme) {
    StubWindow dark(Theme::Dark);
    tarnwick::handle_window_event(*app, dark, shell::window_event::Moved{{1, 2}});
    tarnwick::handle_window_event(*app, dark, shell::window_event::Destroyed{});
    tarnwick::handle_window_event(*app, dark, shell::window_event::ThemeChanged{Theme::Dark});
    EXPECT_FALSE(fs::exists(file)) << "only a close request records";
    tarnwick::handle_window_event(*app, dark, shell::window_event::CloseRequested{});
    EXPECT_EQ(contents(file), "dark");
}

TEST_F(ThemeMemory, FailedThemeQueryKeepsTheFile) {
    tarnwick::save_theme(*app, Theme::Dark);
    StubWindow broken(shell::fail("window is gone"));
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
    ThemeMemoryRunning() {
        std::random_device random;
        root = fs::temp_directory_path() / ("tarnwick-running-" + std::to_string(random()) + std::to_string(random()));
        file = root / "config" / "com.tarnwick.desktop" / ".window-theme";
    }
    ~ThemeMemoryRunning() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Runs the loop with one window `main`, doing `act` once it runs.
    void run(std::function<void(shell::App&, fake::NativeWindow&)> act) {
        shell::Context context;
        context.config.identifier = "com.tarnwick.desktop";
        context.config.release_base = shell::Url::parse("http://127.0.0.1:47300/").value();
        shell::WindowConfig main;
        main.url = shell::AppPath{"workspace"};
        context.config.windows = {main};
        auto backend = std::make_unique<fake::Backend>(log, root);
        fake::Backend* raw = backend.get();
        shell::Builder builder;
        builder.on_window_event(tarnwick::handle_window_event);
        auto app = shell::testing::build(builder, std::move(context), std::move(backend));
        ASSERT_TRUE(app.has_value());
        raw->while_running = [&](fake::Backend& b) { act(*app, *b.created.front()); };
        EXPECT_EQ(shell::testing::run_loop(*app, tarnwick::handle_run_event), 0);
    }

    void put(std::string_view text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    fake::Log log;
    fs::path root;
    fs::path file;
};

TEST_F(ThemeMemoryRunning, ClosingADarkWindowRecordsDarkForTheNextStart) {
    put("light");
    run([](shell::App&, fake::NativeWindow& window) {
        window.own_theme = Theme::Dark;  // as the page's set-theme call leaves it
        window.sink.event(shell::window_event::CloseRequested{});
    });
    EXPECT_EQ(contents(file), "dark");
}

TEST_F(ThemeMemoryRunning, ExitAfterTheWindowIsGoneWritesNothing) {
    put("light");
    run([](shell::App&, fake::NativeWindow& window) {
        window.own_theme = Theme::Dark;
        window.destroy();  // gone without a close request
    });
    EXPECT_EQ(contents(file), "light");
}

TEST_F(ThemeMemoryRunning, ExitWhileTheMainWindowExistsRecordsItsTheme) {
    put("light");
    run([](shell::App& app, fake::NativeWindow& window) {
        window.own_theme = Theme::Dark;
        app.exit(0);
    });
    EXPECT_EQ(contents(file), "dark");
}

TEST(ThemeMemoryWithoutDirectory, ReadsLightAndSavesNothing) {
    auto app = shell::testing::build(shell::Builder(), shell::Context{}, std::make_unique<NoDirectoryBackend>()).value();
    EXPECT_FALSE(tarnwick::theme_file_path(app).has_value());
    EXPECT_EQ(tarnwick::load_saved_theme(app), Theme::Light);
}

} // namespace
