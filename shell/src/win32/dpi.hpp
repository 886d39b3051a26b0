#pragma once

#include <windows.h>

namespace shell::win32 {

constexpr UINT DEFAULT_DPI = 96;

// Makes the process per-monitor DPI aware with the best API the system has.
void enable_dpi_awareness();

[[nodiscard]] UINT dpi_for_monitor(HMONITOR monitor);
[[nodiscard]] UINT dpi_for_window(HWND window);
// The DPI of the monitor a rectangle is on (the nearest one).
[[nodiscard]] UINT dpi_for_rect(const RECT& rect);

// Logical pixels to physical ones at `dpi`.
[[nodiscard]] int scale(double logical, UINT dpi);

// Grows a client rectangle to the window rectangle for these styles at `dpi`.
[[nodiscard]] bool adjust_window_rect(RECT& rect, DWORD style, DWORD ex_style, UINT dpi);

} // namespace shell::win32
