#pragma once

#include <windows.h>

#include <optional>

#include "shell/system_win32.hpp"
#include "shell/types.hpp"

namespace shell::win32 {

// A thin indeterminate progress line along the top of a web view: a child window of the view's
// parent, above the view, where a segment sweeps across. Its window is made the first time it shows.
class ProgressBar {
public:
    explicit ProgressBar(HWND parent) : m_parent(parent) {}
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    // In `color` on `track`, or hidden (nullopt).
    void show(std::optional<Rgba> color, Rgba track);
    // The view's place in the parent's client area: the line runs along its top.
    void place(RECT view);

    // The procedure's side (window_proc).
    void attach(HWND hwnd) { m_hwnd.reset(hwnd); }
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    void detach() { (void)m_hwnd.release(); }

private:
    void paint(HDC dc) const;

    HWND m_parent;
    unique_hwnd m_hwnd;
    RECT m_view{};
    Rgba m_color{};
    Rgba m_track{};
    ULONGLONG m_shown_at = 0;
};

} // namespace shell::win32
