// Holds a file open as a scanner or an indexer does, sharing it for reading or for everything. Prints
// "held" once it has the file. With a title and a delay it lets go that many milliseconds after the
// last top-level window with the title has gone and prints "released"; without, it holds the file
// until it is ended.
//
//   file_holder_win32 FILE (read|read-write-delete) [TITLE MILLISECONDS]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/system_win32.hpp"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: file_holder_win32 FILE (read|read-write-delete) [TITLE MILLISECONDS]\n");
        return 64;
    }
    const std::string share_name = argv[2];
    DWORD share = 0;
    if (share_name == "read") share = FILE_SHARE_READ;
    else if (share_name == "read-write-delete") share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    else {
        std::fprintf(stderr, "file_holder_win32: unknown sharing %s\n", argv[2]);
        return 64;
    }
    const std::wstring path = shell::win32::widen(argv[1]).value_or(L"");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "file_holder_win32: cannot open %s: %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    if (argc == 3) Sleep(INFINITE);

    const std::wstring title = shell::win32::widen(argv[3]).value_or(L"");
    while (FindWindowW(nullptr, title.c_str()) != nullptr) Sleep(5);
    Sleep(static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10)));
    CloseHandle(file);
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
