#pragma once

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/backend.hpp"
#include "shell/system_win32.hpp"
#include "webview.hpp"

namespace shell::win32 {

// What the backend lends every window.
struct WindowEnvironment {
    HINSTANCE instance = nullptr;
    const wchar_t* class_name = nullptr;
    HICON icon = nullptr; // owned by the backend, outlives the window; may be null
    std::shared_ptr<WebViewHost> web_views; // what every web view of the process shares
    MainThread* main = nullptr; // the backend's, where the engines' timers run
};

// A top-level window with its web view filling the client area.
class Win32Window final : public NativeWindow {
public:
    [[nodiscard]] static Result<std::unique_ptr<NativeWindow>>
    create(const WindowBuilder::Description& description, WindowSink sink, const WindowEnvironment& environment);
    ~Win32Window() override;
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    void destroy() override;

    // The window procedure's side.
    void attach(HWND hwnd) { m_hwnd.reset(hwnd); }
    void detach() { (void)m_hwnd.release(); }
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

private:
    struct Frame {
        bool decorated = true, resizable = true, maximizable = true, minimizable = true;
    };
    // What full screen replaced, to put back.
    struct Restore {
        RECT rect{};
        bool maximized = false;
    };

    Win32Window(const WindowBuilder::Description& description, WindowSink sink);

    Result<Theme> system_theme() override;
    Result<PhysicalSize> inner_size() override;
    Result<PhysicalPosition> outer_position() override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<bool> is_visible() override;
    Result<bool> is_decorated() override;
    Result<bool> is_fullscreen() override;
    Result<void> set_decorations(bool on) override;
    Result<void> set_outer_position(PhysicalPosition position) override;
    Result<void> set_inner_size(PhysicalSize size) override;
    Result<void> maximize() override;
    Result<void> unminimize() override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> show() override;
    Result<void> raise() override;
    Result<void> apply_theme(std::optional<Theme> own) override;
    Result<void> paint_background(std::optional<Rgba> color) override;
    Engine* web_engine() override { return m_web_view.get(); }

    [[nodiscard]] DWORD frame_style() const;
    [[nodiscard]] DWORD ex_style() const;
    void restyle(DWORD style);
    // Quiet while the window is being built.
    void emit(const WindowEvent& event);
    void layout_web_view();
    void paint_background(HDC dc);
    void min_max_info(MINMAXINFO& info);
    [[nodiscard]] Result<void> create_web_view_for(const WindowBuilder::Description& description,
                                                   std::shared_ptr<WebViewHost> host, MainThread& main);
    // Before the window goes: the engine is closed while its parent still exists, as Microsoft's
    // sample does.
    void close_web_view();

    unique_hwnd m_hwnd;
    std::unique_ptr<Engine> m_web_view;
    unique_hbrush m_brush; // null: the system's window colour
    Frame m_frame;
    std::optional<double> m_min_width, m_min_height, m_max_width, m_max_height; // logical client size
    std::optional<Restore> m_fullscreen;
    bool m_pending_maximize = false; // asked while hidden; shown maximised
    bool m_events_on = false; // quiet while the window is being built
};

} // namespace shell::win32
