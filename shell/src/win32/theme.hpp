#pragma once

#include <windows.h>

#include "shell/types.hpp"

namespace shell::win32 {

// The system's app theme (HKCU ...\Themes\Personalize, AppsUseLightTheme); light if unset.
[[nodiscard]] Theme system_theme();

// Asks the window manager for a title bar in `theme`. Older systems ignore it.
void apply_title_bar_theme(HWND window, Theme theme);

// Whether a WM_SETTINGCHANGE announces a change of the app theme.
[[nodiscard]] bool is_theme_change(LPARAM lparam);

} // namespace shell::win32
