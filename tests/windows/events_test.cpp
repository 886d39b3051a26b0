// Window events, the loop's end and calls from other threads on the real backend.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "harness_win32.hpp"

namespace {

using namespace tarnwick::test;
using shell::PhysicalPosition;
using shell::PhysicalSize;
namespace we = shell::window_event;

TEST(Win32Events, ResizeMoveAndCloseReachTheHooksAndEndTheLoop) {
    Outcome outcome;
    HWND hwnd = nullptr;
    run({.body =
             [&](shell::App& app, shell::Window& window) {
                 hwnd = native_of("main");
                 ASSERT_TRUE(window.show());
                 ASSERT_TRUE(window.set_inner_size({1100, 720}));
                 ASSERT_TRUE(window.set_outer_position({60, 70}));
                 EXPECT_TRUE(pump_until([&] {
                     bool resized = false, moved = false;
                     for (auto& e : outcome.events.all<we::Resized>()) resized |= e.size == PhysicalSize{1100, 720};
                     for (auto& e : outcome.events.all<we::Moved>()) moved |= e.position == PhysicalPosition{60, 70};
                     return resized && moved;
                 }));
                 // As the system's close button does.
                 ::PostMessageW(hwnd, WM_CLOSE, 0, 0);
                 (void)app;
             },
         .keep_running = true},
        outcome);
    ASSERT_TRUE(outcome.body_ran);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_FALSE(::IsWindow(hwnd));

    const auto events = outcome.events.snapshot();
    std::size_t close_at = events.size(), destroyed_at = events.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].label, "main");
        if (std::holds_alternative<we::CloseRequested>(events[i].event) && close_at == events.size()) close_at = i;
        if (std::holds_alternative<we::Destroyed>(events[i].event)) destroyed_at = i;
    }
    ASSERT_LT(close_at, events.size());
    ASSERT_LT(destroyed_at, events.size());
    EXPECT_LT(close_at, destroyed_at);
    EXPECT_EQ(outcome.events.all<we::CloseRequested>().size(), 1u);
    EXPECT_EQ(outcome.events.all<we::Destroyed>().size(), 1u);
}

TEST(Win32Events, WindowCallsFromAWorkerRunOnTheMainThread) {
    Outcome outcome;
    const DWORD main_thread = ::GetCurrentThreadId();
    std::atomic<bool> done = false;
    shell::Result<PhysicalSize> size = shell::fail("not asked");
    shell::Result<std::vector<shell::Monitor>> monitors = shell::fail("not asked");
    shell::Result<void> themed = shell::fail("not asked");
    DWORD worker_thread = 0;
    run({.body =
             [&](shell::App& app, shell::Window& window) {
                 std::thread worker([&] {
                     worker_thread = ::GetCurrentThreadId();
                     size = window.inner_size();
                     monitors = app.monitors();
                     themed = window.set_theme(shell::Theme::Dark);
                     done = true;
                 });
                 // The main thread keeps dispatching while the worker waits for its answers.
                 EXPECT_TRUE(pump_until([&] { return done.load(); }));
                 worker.join();
             }},
        outcome);
    ASSERT_TRUE(outcome.body_ran);
    ASSERT_TRUE(size.has_value()) << size.error().describe();
    EXPECT_EQ(*size, (PhysicalSize{1280, 800}));
    ASSERT_TRUE(monitors.has_value());
    EXPECT_FALSE(monitors->empty());
    ASSERT_TRUE(themed.has_value());
    // The theme change was carried out, and announced, on the main thread.
    const auto events = outcome.events.snapshot();
    bool seen = false;
    for (const auto& r : events) {
        if (!std::holds_alternative<we::ThemeChanged>(r.event)) continue;
        seen = true;
        EXPECT_EQ(r.thread, main_thread);
        EXPECT_NE(r.thread, worker_thread);
    }
    EXPECT_TRUE(seen);
}

TEST(Win32Events, PostsFromOtherThreadsRunInOrder) {
    Outcome outcome;
    std::vector<int> order;
    run({.body =
             [&](shell::App& app, shell::Window&) {
                 for (int i = 0; i < 100; ++i) {
                     std::thread([&app, &order, i] { app.run_on_main([&order, i] { order.push_back(i); }); }).join();
                 }
                 EXPECT_TRUE(pump_until([&] { return order.size() == 100; }));
             }},
        outcome);
    ASSERT_EQ(order.size(), 100u);
    for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(order[i], static_cast<int>(i));
}

TEST(Win32Events, ExitEndsTheLoopWithItsCode) {
    Outcome outcome;
    run({.body = [](shell::App& app, shell::Window&) { app.exit(3); }, .keep_running = true}, outcome);
    EXPECT_TRUE(outcome.body_ran);
    EXPECT_EQ(outcome.exit_code, 3);
}

} // namespace
