// The bare sender plus the work a later launch of the program must do before its hand-off: load
// the default window icon from the executable's own resources (icon group 32512 at the system's
// icon size, read back as 32-bit pixels, alpha from the mask when the colours carry none, turned
// into RGBA). Then the same FindWindowW + WM_COPYDATA. Exit 1 if no window, 3 if no icon.
// Built with SPLIT_COMMAND_LINE it also splits its command line as the hand-off's payload must
// (CommandLineToArgvW, which loads shell32) and reads its working directory.
#include <windows.h>

// TARNWICK_IDENTIFIER: the identifier of the build measured, from its generated identity (bench/wine_bench.py).
#ifdef SPLIT_COMMAND_LINE
#include <shellapi.h>
#endif

#include <stdlib.h>

static BYTE* read_bitmap(HBITMAP bitmap, int width, int height) {
    BYTE* pixels = calloc((size_t)width * (size_t)height, 4);
    if (!pixels) return NULL;
    BITMAPINFO info = {0};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(NULL);
    const int rows = dc ? GetDIBits(dc, bitmap, 0, (UINT)height, pixels, &info, DIB_RGB_COLORS) : 0;
    if (dc) DeleteDC(dc);
    if (rows != height) {
        free(pixels);
        return NULL;
    }
    return pixels;
}

static BYTE* load_icon(int* width, int* height) {
    *width = GetSystemMetrics(SM_CXICON);
    *height = GetSystemMetrics(SM_CYICON);
    if (*width < 1) *width = 32;
    if (*height < 1) *height = 32;
    HICON icon =
        LoadImageW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(32512), IMAGE_ICON, *width, *height, LR_DEFAULTCOLOR);
    if (!icon) return NULL;
    ICONINFO parts;
    BYTE* pixels = NULL;
    if (GetIconInfo(icon, &parts)) {
        if (parts.hbmColor) pixels = read_bitmap(parts.hbmColor, *width, *height);
        const size_t count = (size_t)*width * (size_t)*height;
        int any_alpha = 0;
        for (size_t i = 0; pixels && i < count && !any_alpha; ++i) any_alpha = pixels[i * 4 + 3] != 0;
        if (pixels && !any_alpha) {
            BYTE* mask = parts.hbmMask ? read_bitmap(parts.hbmMask, *width, *height) : NULL;
            for (size_t i = 0; mask && i < count; ++i) pixels[i * 4 + 3] = mask[i * 4] == 0 ? 255 : 0;
            if (!mask) {
                free(pixels);
                pixels = NULL;
            }
            free(mask);
        }
        for (size_t i = 0; pixels && i < count; ++i) {
            const BYTE blue = pixels[i * 4];
            pixels[i * 4] = pixels[i * 4 + 2];
            pixels[i * 4 + 2] = blue;
        }
        if (parts.hbmColor) DeleteObject(parts.hbmColor);
        if (parts.hbmMask) DeleteObject(parts.hbmMask);
    }
    DestroyIcon(icon);
    return pixels;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR command_line, int show) {
    (void)instance;
    (void)previous;
    (void)command_line;
    (void)show;
    int width = 0, height = 0;
    BYTE* volatile icon = load_icon(&width, &height);
    if (!icon) return 3;
#ifdef SPLIT_COMMAND_LINE
    int count = 0;
    LPWSTR* volatile arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    WCHAR directory[MAX_PATH];
    if (!arguments || GetCurrentDirectoryW(MAX_PATH, directory) == 0) return 4;
    LocalFree(arguments);
#endif
    HWND target = FindWindowW(L"" TARNWICK_IDENTIFIER "-sic", L"" TARNWICK_IDENTIFIER "-siw");
    if (!target) return 1;
    DWORD process = 0;
    GetWindowThreadProcessId(target, &process);
    if (process != 0) AllowSetForegroundWindow(process);
    char payload[200];
    for (int i = 0; i < 200; ++i) payload[i] = 'x';
    COPYDATASTRUCT data = {1543, sizeof payload, payload};
    SendMessageTimeoutW(target, WM_COPYDATA, 0, (LPARAM)&data, SMTO_NORMAL, 10000, NULL);
    free(icon);
    return 0;
}
