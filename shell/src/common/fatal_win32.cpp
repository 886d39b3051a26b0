#include <windows.h>

#include <algorithm>
#include <string>

#include "shell/app.hpp"

namespace shell {

namespace {

// FAST_FAIL_FATAL_APP_EXIT; mingw's headers have neither the constant nor __fastfail.
constexpr unsigned FAST_FAIL_FATAL_APP_EXIT_CODE = 7;

[[noreturn]] void fast_fail(unsigned code) {
    // The fail-fast interrupt: the kernel ends the process with STATUS_STACK_BUFFER_OVERRUN and the code,
    // running no handler of ours.
    asm volatile("int $0x29" : : "c"(code) : "memory");
    __builtin_unreachable();
}

} // namespace

void fatal(std::string_view message) {
    // A GUI process normally has no standard error; a parent that handed it one gets the diagnostic.
    if (HANDLE err = GetStdHandle(STD_ERROR_HANDLE); err != nullptr && err != INVALID_HANDLE_VALUE) {
        std::string line(message);
        line += '\n';
        for (std::size_t done = 0; done < line.size();) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(line.size() - done, 1u << 20));
            if (!WriteFile(err, line.data() + done, chunk, &written, nullptr) || written == 0) break;
            done += written;
        }
    }
    fast_fail(FAST_FAIL_FATAL_APP_EXIT_CODE);
}

} // namespace shell
