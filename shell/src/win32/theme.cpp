#include "theme.hpp"

#include <cwchar>

#include "shell/system_win32.hpp"

namespace shell::win32 {
namespace {

constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_VALUE = 20;

using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

SetWindowAttribute dwm_set_window_attribute() {
    // dwmapi stays loaded for the life of the process: its function is kept here.
    static const SetWindowAttribute function = [] {
        HMODULE dwm = ::LoadLibraryW(L"dwmapi.dll");
        return dwm ? reinterpret_cast<SetWindowAttribute>(
                         reinterpret_cast<void*>(::GetProcAddress(dwm, "DwmSetWindowAttribute")))
                   : nullptr;
    }();
    return function;
}

} // namespace

Theme system_theme() {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                        KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) {
        return Theme::Light;
    }
    unique_hkey key(raw);
    DWORD value = 1, type = 0, size = sizeof value;
    if (::RegQueryValueExW(key.get(), L"AppsUseLightTheme", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return Theme::Light;
    }
    return value == 0 ? Theme::Dark : Theme::Light;
}

void apply_title_bar_theme(HWND window, Theme theme) {
    if (auto set = dwm_set_window_attribute()) {
        const BOOL dark = theme == Theme::Dark ? TRUE : FALSE;
        // Best effort: systems before the attribute existed refuse it, and the frame stays as it is.
        (void)set(window, DWMWA_USE_IMMERSIVE_DARK_MODE_VALUE, &dark, sizeof dark);
    }
}

bool is_theme_change(LPARAM lparam) {
    const auto* area = reinterpret_cast<const wchar_t*>(lparam);
    return area && std::wcscmp(area, L"ImmersiveColorSet") == 0;
}

} // namespace shell::win32
