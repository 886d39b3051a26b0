#include "src/window/link_rules.hpp"

#include <string>
#include <vector>

#include <windows.h>

#include "shell/system_win32.hpp"

namespace tarnwick {
namespace {

// rundll32 from the system directory: a bare name would be searched in the current directory
// and next to the executable before the system's own copy.
std::wstring system_rundll32() {
    std::vector<wchar_t> dir(MAX_PATH);
    for (;;) {
        UINT n = ::GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
        if (n == 0) return {};
        if (n < dir.size()) return std::wstring(dir.data(), n) + L"\\rundll32.exe";
        dir.resize(n);
    }
}

} // namespace

void launch_default_browser(const std::string& address) {
    for (char c : address)
        if (static_cast<unsigned char>(c) >= 0x80) return;
    std::wstring application = system_rundll32();
    if (application.empty()) return;
    auto command_line = shell::win32::widen(browser_command_line(address));
    if (!command_line) return;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(application.c_str(), command_line->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return;
    // Nothing waits for the browser: its handles go at once.
    const shell::win32::unique_kernel_handle thread(process.hThread), child(process.hProcess);
}

} // namespace tarnwick
