#include "harness_win32.hpp"

#include "shell/testing.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "fake_webview2/fake_client.hpp"
#include "shell/system_win32.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::test {

shell::WindowConfig main_definition() { return tarnwick::main_window_definition(); }

void run(Scenario scenario, Outcome& outcome) {
    auto config = tarnwick::make_app_config();
    if (!config) return;
    shell::Window* window = nullptr;

    shell::Builder builder;
    builder.setup([&](shell::App& app) -> shell::Result<void> {
        auto description = shell::WindowBuilder::from(app, scenario.definition);
        if (!description) return std::unexpected(description.error());
        if (scenario.customise) scenario.customise(*description);
        auto built = description->build();
        if (!built) return std::unexpected(built.error());
        window = *built;
        return {};
    });
    builder.on_window_event([&](shell::App&, shell::Window& w, const shell::WindowEvent& event) {
        outcome.events.add(Recorded{w.label(), event, ::GetCurrentThreadId()});
    });
    const std::size_t log_start = fakewv::log_size();
    auto app = builder.build(shell::Context{std::move(*config), scenario.icon, tarnwick::make_grant()});
    if (!app) return;

    outcome.exit_code = shell::testing::run_loop(*app, [&](shell::App& handle, const shell::RunEvent& event) {
        if (!std::holds_alternative<shell::run_event::Ready>(event) || !window) return;
        // The engine starts asynchronously: the body sees the window once its first page is under way.
        if (scenario.wait_for_page) (void)wait_for_first_page(log_start);
        outcome.body_ran = true;
        if (scenario.body) scenario.body(handle, *window);
        if (!scenario.keep_running) handle.exit(0);
    });
}

bool wait_for_first_page(std::size_t log_start) {
    return pump_until([&] {
        for (const auto& line : fakewv::log(log_start)) {
            if (line.starts_with("NavigationStarting ")) return true;
        }
        return false;
    });
}

bool wait_for_page_shown(std::size_t log_start, std::string_view prefix) {
    const std::string wanted = "ContentLoading " + std::string(prefix);
    return pump_until([&] {
        for (const auto& line : fakewv::log(log_start)) {
            if (line.starts_with(wanted)) return true;
        }
        return false;
    });
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                // Not ours to take: the outer loop ends on it.
                ::PostQuitMessage(static_cast<int>(message.wParam));
                return done();
            }
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

bool FakeView::simulate_navigation(std::string_view url) {
    return fakewv::command("navigate " + std::string(url)) == "allowed";
}

bool FakeView::simulate_new_window(std::string_view url, bool by_user) {
    return fakewv::command((by_user ? "new-window-by-user " : "new-window ") + std::string(url)) == "handled";
}

void FakeView::simulate_web_message(std::string_view source, const std::string& message) {
    const nlohmann::json envelope = {{"__tarnwick_bridge__", "call"}, {"tag", m_next_tag++}, {"message", message}};
    (void)fakewv::command("message " + std::string(source) + " " + envelope.dump());
}

std::vector<WebMessageReply> FakeView::replies() const {
    std::vector<WebMessageReply> found;
    constexpr std::string_view POSTED = "PostWebMessageAsJson ";
    for (const auto& line : fakewv::log()) {
        if (!line.starts_with(POSTED)) continue;
        const auto reply = nlohmann::json::parse(fakewv::unescape(line.substr(POSTED.size())), nullptr, false);
        if (!reply.is_object()) continue;
        const bool ok = reply.value("ok", false);
        found.push_back({ok, ok ? reply.value("value", nlohmann::json()).dump() : reply.value("error", std::string())});
    }
    return found;
}

std::string FakeView::current_url() const { return fakewv::command("source"); }

HWND FakeView::hwnd() const { return fakewv::window(); }

FakeView* view_of(const std::string& label) {
    static FakeView main;
    return label == "main" && fakewv::window() ? &main : nullptr;
}

HWND native_of(const std::string& label) {
    auto* view = view_of(label);
    return view ? ::GetAncestor(view->hwnd(), GA_ROOT) : nullptr;
}

int thread_windows() {
    int count = 0;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND, LPARAM data) -> BOOL {
            ++*reinterpret_cast<int*>(data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

std::wstring window_text(HWND hwnd) {
    wchar_t buffer[256] = {};
    ::GetWindowTextW(hwnd, buffer, 256);
    return buffer;
}

RECT window_rect(HWND hwnd) {
    RECT r{};
    ::GetWindowRect(hwnd, &r);
    return r;
}

SIZE client_size(HWND hwnd) {
    RECT r{};
    ::GetClientRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT work_area(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcWork;
}

RECT monitor_rect(HWND hwnd) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ::GetMonitorInfoW(::MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
    return info.rcMonitor;
}

COLORREF rgb(shell::Rgba c) { return RGB(c.r, c.g, c.b); }

COLORREF erased_color(HWND hwnd) {
    using namespace shell::win32;
    window_dc screen(nullptr);
    unique_hdc memory(::CreateCompatibleDC(screen.get()));
    unique_hbitmap bitmap(::CreateCompatibleBitmap(screen.get(), 8, 8));
    selected_object selection(memory.get(), bitmap.get());
    ::SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory.get()), 0);
    return ::GetPixel(memory.get(), 4, 4);
}

COLORREF shown_color(HWND hwnd, POINT point) {
    ::ClientToScreen(hwnd, &point);
    shell::win32::window_dc screen(nullptr);
    return ::GetPixel(screen.get(), point.x, point.y);
}

} // namespace tarnwick::test
