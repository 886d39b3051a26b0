#include <windows.h>

#include <string>

#include "shell/app.hpp"

namespace shell {

void fatal(std::string_view message) {
    // A GUI-subsystem process normally has no standard error; a parent may have given it one.
    if (HANDLE err = GetStdHandle(STD_ERROR_HANDLE); err && err != INVALID_HANDLE_VALUE) {
        std::string line(message);
        line += '\n';
        DWORD written = 0;
        WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    // Fail-fast with FAST_FAIL_FATAL_APP_EXIT (7); mingw's headers lack __fastfail.
    asm volatile("int $0x29" : : "c"(7) : "memory");
    __builtin_unreachable();
}

} // namespace shell
