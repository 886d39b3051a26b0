// The main window's construction and its queries and requests on the real backend.

#include <gtest/gtest.h>

#include "harness_win32.hpp"

namespace {

using namespace tarnwick::test;
using shell::PhysicalPosition;
using shell::PhysicalSize;

template <class T>
T value(shell::Result<T> r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().describe());
    return r ? *r : T{};
}

void expect_ok(shell::Result<void> r) { EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().describe()); }

TEST(Win32Window, MainDefinitionGivesAHiddenCentredWindowOfItsSize) {
    Outcome outcome;
    run({.body =
             [](shell::App&, shell::Window& window) {
                 HWND hwnd = native_of("main");
                 ASSERT_NE(hwnd, nullptr);
                 EXPECT_EQ(window_text(hwnd), L"Tarnwick");
                 EXPECT_FALSE(::IsWindowVisible(hwnd));
                 EXPECT_FALSE(value(window.is_visible()));
                 EXPECT_TRUE(value(window.is_decorated()));
                 EXPECT_FALSE(value(window.is_fullscreen()));
                 EXPECT_FALSE(value(window.is_maximized()));
                 EXPECT_FALSE(value(window.is_minimized()));

                 // Logical sizes scaled by the monitor's DPI (96 under Wine's default settings).
                 const UINT dpi = ::GetDpiForWindow(hwnd);
                 const auto expected =
                     PhysicalSize{static_cast<std::uint32_t>(::MulDiv(1280, static_cast<int>(dpi), 96)),
                                  static_cast<std::uint32_t>(::MulDiv(800, static_cast<int>(dpi), 96))};
                 EXPECT_EQ(value(window.inner_size()), expected);
                 EXPECT_EQ(client_size(hwnd).cx, static_cast<LONG>(expected.width));

                 const RECT frame = window_rect(hwnd);
                 const RECT work = work_area(hwnd);
                 EXPECT_NEAR(frame.left - work.left, work.right - frame.right, 1);
                 EXPECT_NEAR(frame.top - work.top, work.bottom - frame.bottom, 1);
                 EXPECT_EQ(value(window.outer_position()), (PhysicalPosition{frame.left, frame.top}));
                 const auto style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
                 EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
    EXPECT_EQ(outcome.exit_code, 0);
}

TEST(Win32Window, MinimumSizeHoldsAgainstSmallerRequests) {
    Outcome outcome;
    run({.body =
             [](shell::App&, shell::Window& window) {
                 HWND hwnd = native_of("main");
                 ::SetWindowPos(hwnd, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
                 EXPECT_EQ(value(window.inner_size()), (PhysicalSize{800, 600}));
                 expect_ok(window.set_inner_size({300, 200}));
                 EXPECT_EQ(value(window.inner_size()), (PhysicalSize{800, 600}));
                 // Larger requests are met exactly.
                 expect_ok(window.set_inner_size({1000, 700}));
                 EXPECT_EQ(value(window.inner_size()), (PhysicalSize{1000, 700}));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32Window, PositionAndSizeReadBackShownAndHidden) {
    Outcome outcome;
    run({.body =
             [](shell::App&, shell::Window& window) {
                 expect_ok(window.set_outer_position({100, 120}));
                 EXPECT_EQ(value(window.outer_position()), (PhysicalPosition{100, 120}));
                 expect_ok(window.set_inner_size({900, 700}));
                 EXPECT_EQ(value(window.inner_size()), (PhysicalSize{900, 700}));
                 EXPECT_EQ(value(window.outer_position()), (PhysicalPosition{100, 120}));

                 expect_ok(window.show());
                 EXPECT_TRUE(value(window.is_visible()));
                 expect_ok(window.set_outer_position({150, 90}));
                 expect_ok(window.set_inner_size({1024, 640}));
                 // The window manager may answer late: poll.
                 EXPECT_TRUE(pump_until([&] {
                     return window.outer_position().value_or(PhysicalPosition{}) == PhysicalPosition{150, 90} &&
                            window.inner_size().value_or(PhysicalSize{}) == PhysicalSize{1024, 640};
                 }));
                 EXPECT_EQ(value(window.outer_position()), (PhysicalPosition{150, 90}));
                 EXPECT_EQ(value(window.inner_size()), (PhysicalSize{1024, 640}));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32Window, ShowMaximizeMinimizeFullscreenRoundTrip) {
    Outcome outcome;
    run({.body =
             [](shell::App&, shell::Window& window) {
                 HWND hwnd = native_of("main");
                 expect_ok(window.show());
                 EXPECT_TRUE(value(window.is_visible()));
                 EXPECT_TRUE(pump_until([&] { return ::IsWindowVisible(hwnd) != FALSE; }));
                 const RECT normal = window_rect(hwnd);

                 expect_ok(window.set_fullscreen(true));
                 EXPECT_TRUE(value(window.is_fullscreen()));
                 const RECT screen = monitor_rect(hwnd);
                 EXPECT_TRUE(pump_until([&] { return same_rect(screen, window_rect(hwnd)); }));
                 EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, 0);
                 // Full screen hides the frame without forgetting it.
                 EXPECT_TRUE(value(window.is_decorated()));

                 expect_ok(window.set_fullscreen(false));
                 EXPECT_FALSE(value(window.is_fullscreen()));
                 EXPECT_TRUE(pump_until([&] { return same_rect(normal, window_rect(hwnd)); }));
                 EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION);

                 expect_ok(window.maximize());
                 EXPECT_TRUE(pump_until([&] { return window.is_maximized().value_or(false); }));

                 ::ShowWindow(hwnd, SW_MINIMIZE);
                 EXPECT_TRUE(pump_until([&] { return window.is_minimized().value_or(false); }));
                 expect_ok(window.unminimize());
                 EXPECT_TRUE(pump_until([&] { return !window.is_minimized().value_or(true); }));
                 // Un-minimising returns to the maximised state it came from.
                 EXPECT_TRUE(value(window.is_maximized()));

                 // Full screen from maximised goes back to maximised.
                 expect_ok(window.set_fullscreen(true));
                 EXPECT_FALSE(value(window.is_maximized()));
                 expect_ok(window.set_fullscreen(false));
                 EXPECT_TRUE(pump_until([&] { return window.is_maximized().value_or(false); }));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32Window, MaximizingAHiddenWindowKeepsItHiddenUntilShown) {
    Outcome outcome;
    run({.body =
             [](shell::App&, shell::Window& window) {
                 HWND hwnd = native_of("main");
                 expect_ok(window.maximize());
                 EXPECT_TRUE(value(window.is_maximized()));
                 EXPECT_FALSE(value(window.is_visible()));
                 expect_ok(window.show());
                 EXPECT_TRUE(pump_until([&] { return ::IsWindowVisible(hwnd) && ::IsZoomed(hwnd); }));
                 EXPECT_TRUE(value(window.is_maximized()));
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32Window, DecorationsOffAndOn) {
    Outcome outcome;
    run({.body =
             [](shell::App&, shell::Window& window) {
                 HWND hwnd = native_of("main");
                 expect_ok(window.set_decorations(false));
                 EXPECT_FALSE(value(window.is_decorated()));
                 const auto style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
                 EXPECT_EQ(style & WS_CAPTION, 0);
                 EXPECT_NE(style & WS_POPUP, 0);
                 const RECT frame = window_rect(hwnd);
                 const SIZE client = client_size(hwnd);
                 EXPECT_EQ(frame.right - frame.left, client.cx);
                 EXPECT_EQ(frame.bottom - frame.top, client.cy);

                 expect_ok(window.set_decorations(true));
                 EXPECT_TRUE(value(window.is_decorated()));
                 EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION, WS_CAPTION);
                 EXPECT_LT(client_size(hwnd).cy, window_rect(hwnd).bottom - window_rect(hwnd).top);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32Window, DefinitionFlagsShapeTheFrame) {
    shell::WindowConfig definition = main_definition();
    definition.resizable = false;
    definition.maximizable = false;
    definition.minimizable = false;
    definition.closable = false;
    definition.alwaysOnTop = true;
    definition.decorations = false;
    Outcome outcome;
    run({.definition = definition,
         .body =
             [](shell::App&, shell::Window& window) {
                 HWND hwnd = native_of("main");
                 const auto style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
                 EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX | WS_MINIMIZEBOX | WS_CAPTION), 0);
                 EXPECT_NE(::GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
                 EXPECT_FALSE(value(window.is_decorated()));
                 const UINT state = ::GetMenuState(::GetSystemMenu(hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
                 EXPECT_NE(state & MF_GRAYED, 0u);
                 // Frame back on: still not resizable.
                 expect_ok(window.set_decorations(true));
                 EXPECT_EQ(::GetWindowLongPtrW(hwnd, GWL_STYLE) & (WS_THICKFRAME | WS_CAPTION), WS_CAPTION);
             }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

TEST(Win32Window, ThemeIsTheOneSetElseTheSystems) {
    // The test prefix's own user hive: the value is put back as it was.
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD saved = 0, size = sizeof saved;
    const bool had = ::RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&saved),
                                        &size) == ERROR_SUCCESS;
    auto set_light = [&](std::optional<DWORD> v) {
        if (v) ::RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&*v), sizeof *v);
        else ::RegDeleteValueW(key, L"AppsUseLightTheme");
    };

    Outcome outcome;
    shell::WindowConfig definition = main_definition();
    run({.definition = definition,
         .body =
             [&](shell::App&, shell::Window& window) {
                 set_light(std::nullopt);
                 EXPECT_EQ(value(window.theme()), shell::Theme::Light);
                 set_light(0);
                 EXPECT_EQ(value(window.theme()), shell::Theme::Dark);
                 expect_ok(window.set_theme(shell::Theme::Light));
                 EXPECT_EQ(value(window.theme()), shell::Theme::Light);
                 set_light(1);
                 expect_ok(window.set_theme(shell::Theme::Dark));
                 EXPECT_EQ(value(window.theme()), shell::Theme::Dark);
                 expect_ok(window.set_theme(std::nullopt));
                 EXPECT_EQ(value(window.theme()), shell::Theme::Light);
             }},
        outcome);
    set_light(had ? std::optional<DWORD>(saved) : std::nullopt);
    ::RegCloseKey(key);
    EXPECT_TRUE(outcome.body_ran);
    const auto changes = outcome.events.all<shell::window_event::ThemeChanged>();
    // Dark (system) -> Light (set) -> Dark (set) -> Light (system again); registry edits alone send nothing.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].theme, shell::Theme::Light);
    EXPECT_EQ(changes[1].theme, shell::Theme::Dark);
    EXPECT_EQ(changes[2].theme, shell::Theme::Light);
}

TEST(Win32Window, DefinitionThemeIsReportedFromTheStart) {
    Outcome outcome;
    run({.customise = [](shell::WindowBuilder& b) { b.theme(shell::Theme::Dark); },
         .body = [](shell::App&, shell::Window& window) { EXPECT_EQ(value(window.theme()), shell::Theme::Dark); }},
        outcome);
    EXPECT_TRUE(outcome.body_ran);
}

} // namespace
