// A first instance at its least on Windows: the hand-off window, answering every WM_COPYDATA with 1.
// Stands in for the program's first instance while the Windows build cannot start one.
#include <windows.h>

// TARNWICK_IDENTIFIER: the identifier of the build measured, from its generated identity (bench/wine_bench.py).

static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) return 1;
    return DefWindowProcW(window, message, wparam, lparam);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)previous;
    (void)command_line;
    (void)show;
    WNDCLASSEXW cls = {sizeof cls, 0, procedure, 0, 0, instance, NULL, NULL, NULL, NULL, L"" TARNWICK_IDENTIFIER "-sic",
                       NULL};
    RegisterClassExW(&cls);
    HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
                                  L"" TARNWICK_IDENTIFIER "-sic", L"" TARNWICK_IDENTIFIER "-siw", 0, 0, 0, 0, 0, NULL,
                                  NULL, instance, NULL);
    if (!window) return 1;
    SetWindowLongPtrW(window, GWL_STYLE, (LONG_PTR)(WS_POPUP | WS_VISIBLE));
    MSG msg;
    while (GetMessageW(&msg, NULL, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
