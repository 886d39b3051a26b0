// Holds a named mutex and nothing else, as a first instance does between claiming its mutex and
// creating its hand-off window. Prints "held" once it owns the mutex, then waits to be ended.
//
//   mutex_holder_win32 NAME
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/system_win32.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mutex_holder_win32 NAME\n");
        return 64;
    }
    const std::string name = argv[1];
    const std::wstring wide = shell::win32::widen(name).value_or(L"");
    // Held until the process is ended.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, wide.c_str());
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "mutex_holder_win32: %s is not ours\n", name.c_str());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(INFINITE);
}
