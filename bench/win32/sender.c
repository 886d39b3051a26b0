// A later launch at its least on Windows: find the first instance's hand-off window, let it take
// the foreground, send 200 bytes in one WM_COPYDATA and wait for the answer. Exit 1 if no window.
#include <windows.h>

// TARNWICK_IDENTIFIER: the identifier of the build measured, from its generated identity (bench/wine_bench.py).

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)instance;
    (void)previous;
    (void)command_line;
    (void)show;
    HWND target = FindWindowW(L"" TARNWICK_IDENTIFIER "-sic", L"" TARNWICK_IDENTIFIER "-siw");
    if (!target) return 1;
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    if (process != 0) AllowSetForegroundWindow(process);
    char payload[200];
    for (int i = 0; i < 200; ++i) payload[i] = 'x';
    COPYDATASTRUCT data = {1543, sizeof payload, payload};
    SendMessageTimeoutW(target, WM_COPYDATA, 0, (LPARAM)&data, SMTO_NORMAL, 10000, NULL);
    return 0;
}
