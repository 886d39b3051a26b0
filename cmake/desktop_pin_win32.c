/* Keeps a Wine prefix's desktop open between the programs that cmake/wine-run starts.

   wineserver closes a desktop one second after its last user other than the desktop's own explorer has
   gone, and a program that starts while that explorer winds down can die at once without a word, or wait
   for a desktop that never comes. This process is a user of the desktop (a message-only window: nothing
   sees it) as long as programs of the build come and go, and ends after IDLE seconds without one, so the
   prefix can still go idle. Programs under the Windows folder (Wine's own services, explorer, reg,
   taskkill) do not count.

     desktop-pin IDLE      prints "ready" once it holds the desktop */
#include <windows.h>
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

static int outside_windows_folder(DWORD pid, const wchar_t* windows, size_t windows_len) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return 1; /* unknown: keep the desktop */
    wchar_t image[MAX_PATH * 2];
    DWORD size = sizeof image / sizeof image[0];
    int outside = 1;
    if (QueryFullProcessImageNameW(process, 0, image, &size))
        outside = !(size > windows_len && _wcsnicmp(image, windows, windows_len) == 0 && image[windows_len] == L'\\');
    CloseHandle(process);
    return outside;
}

/* Whether a process other than this one runs a program from outside the Windows folder. */
static int programs_running(const wchar_t* windows, size_t windows_len) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof entry;
    int found = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID != GetCurrentProcessId() && entry.th32ProcessID != 0)
            found = outside_windows_folder(entry.th32ProcessID, windows, windows_len);
    }
    CloseHandle(snapshot);
    return found;
}

int main(int argc, char** argv) {
    const long idle = argc == 2 ? strtol(argv[1], NULL, 10) : 0;
    if (idle <= 0) {
        fprintf(stderr, "usage: desktop-pin IDLE-SECONDS\n");
        return 64;
    }
    wchar_t windows[MAX_PATH];
    const UINT windows_len = GetWindowsDirectoryW(windows, MAX_PATH);
    if (windows_len == 0 || windows_len >= MAX_PATH) return 1;

    HWND window = CreateWindowExW(0, L"STATIC", L"desktop-pin", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    if (!window) {
        fprintf(stderr, "desktop-pin: no window (%lu)\n", GetLastError());
        return 1;
    }
    printf("ready\n");
    fflush(stdout);

    ULONGLONG last_seen = GetTickCount64();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        const ULONGLONG now = GetTickCount64();
        if (programs_running(windows, windows_len)) last_seen = now;
        else if (now - last_seen >= (ULONGLONG)idle * 1000) break;
        MsgWaitForMultipleObjects(0, NULL, FALSE, 1000, QS_ALLINPUT);
    }
    DestroyWindow(window);
    return 0;
}
