#include "dpi.hpp"

#include <cmath>

namespace shell::win32 {
namespace {

// Entry points newer than the oldest system we run on, looked up once.
struct DpiApi {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    using SetAwareness = HRESULT(WINAPI*)(int);
    using ForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    using ForWindow = UINT(WINAPI*)(HWND);
    using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

    SetContext set_context = nullptr;
    SetAwareness set_awareness = nullptr;
    ForMonitor for_monitor = nullptr;
    ForWindow for_window = nullptr;
    AdjustForDpi adjust = nullptr;

    DpiApi() {
        if (HMODULE user = ::GetModuleHandleW(L"user32.dll")) {
            set_context = lookup<SetContext>(user, "SetProcessDpiAwarenessContext");
            for_window = lookup<ForWindow>(user, "GetDpiForWindow");
            adjust = lookup<AdjustForDpi>(user, "AdjustWindowRectExForDpi");
        }
        // shcore stays loaded for the life of the process: its functions are kept here.
        if (HMODULE shcore = ::LoadLibraryW(L"shcore.dll")) {
            set_awareness = lookup<SetAwareness>(shcore, "SetProcessDpiAwareness");
            for_monitor = lookup<ForMonitor>(shcore, "GetDpiForMonitor");
        }
    }

    template <class F>
    static F lookup(HMODULE module, const char* name) {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

const DpiApi& api() {
    static const DpiApi instance;
    return instance;
}

constexpr int PROCESS_PER_MONITOR_DPI_AWARE_VALUE = 2;
constexpr int MDT_EFFECTIVE_DPI_VALUE = 0;

} // namespace

void enable_dpi_awareness() {
    const DpiApi& a = api();
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 is the handle value -4.
    if (a.set_context && a.set_context(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4)))) return;
    if (a.set_awareness && SUCCEEDED(a.set_awareness(PROCESS_PER_MONITOR_DPI_AWARE_VALUE))) return;
    ::SetProcessDPIAware();
}

UINT dpi_for_monitor(HMONITOR monitor) {
    UINT x = 0, y = 0;
    if (monitor && api().for_monitor && SUCCEEDED(api().for_monitor(monitor, MDT_EFFECTIVE_DPI_VALUE, &x, &y)) &&
        x > 0) {
        return x;
    }
    return DEFAULT_DPI;
}

UINT dpi_for_window(HWND window) {
    if (api().for_window) {
        if (const UINT dpi = api().for_window(window); dpi > 0) return dpi;
    }
    return dpi_for_monitor(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

UINT dpi_for_rect(const RECT& rect) { return dpi_for_monitor(::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST)); }

int scale(double logical, UINT dpi) { return static_cast<int>(std::lround(logical * dpi / DEFAULT_DPI)); }

bool adjust_window_rect(RECT& rect, DWORD style, DWORD ex_style, UINT dpi) {
    if (api().adjust) return api().adjust(&rect, style, FALSE, ex_style, dpi) != FALSE;
    return ::AdjustWindowRectEx(&rect, style, FALSE, ex_style) != FALSE;
}

} // namespace shell::win32
