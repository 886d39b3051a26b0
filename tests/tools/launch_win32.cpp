// Starts a program as a Windows parent would, with an exact UTF-16 command line, and watches it.
// While the children run, every top-level window any of them owns is noted. Prints one JSON object:
// {"exit_codes": [...], "run_ms": [...], "windows": [{"pid", "title", "class"}...]}.
//
//   launch_win32 [--count N] [--cwd DIR] [--command-line-file FILE] PROGRAM
//
// The command line is FILE's bytes as UTF-16LE (unpaired surrogates kept), else "PROGRAM" quoted.
// With --count, N copies start at once, each with " <index>" added to its command line.
// Exit: 0 when every child was watched to its end, 1 on a failure to start or a time-out, 64 usage.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/system_win32.hpp"
#include "wine_win32.hpp"

namespace {

std::string narrow(const std::wstring& text) {
    return shell::win32::narrow(text, shell::win32::Conversion::Lossy).value_or("");
}

std::wstring read_utf16(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::wstring out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return out;
}

using Seen = std::set<std::tuple<DWORD, std::wstring, std::wstring>>;

struct Watch {
    const std::vector<DWORD>* pids;
    Seen* seen;
};

void note_windows(const std::vector<DWORD>& pids, Seen& seen) {
    Watch watch{&pids, &seen};
    EnumWindows(
        [](HWND hwnd, LPARAM data) -> BOOL {
            auto* w = reinterpret_cast<Watch*>(data);
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            for (DWORD p : *w->pids) {
                if (p != pid) continue;
                wchar_t title[256] = {}, cls[256] = {};
                GetWindowTextW(hwnd, title, 256);
                GetClassNameW(hwnd, cls, 256);
                w->seen->emplace(pid, title, cls);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&watch));
}

long long run_ms(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return -1;
    auto ticks = [](const FILETIME& t) {
        return (static_cast<long long>(t.dwHighDateTime) << 32) | static_cast<long long>(t.dwLowDateTime);
    };
    return (ticks(exited) - ticks(created)) / 10000;
}

} // namespace

int main() {
    // The wide command line: paths need not fit the ANSI code page.
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int count = 1;
    std::wstring directory, command_line_file;
    int i = 1;
    for (; argv != nullptr && i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        if (option == L"--count") count = _wtoi(argv[i + 1]);
        else if (option == L"--cwd") directory = argv[i + 1];
        else if (option == L"--command-line-file") command_line_file = argv[i + 1];
        else break;
    }
    if (argv == nullptr || i + 1 != argc || count < 1) {
        std::fprintf(stderr, "usage: launch_win32 [--count N] [--cwd DIR] [--command-line-file FILE] PROGRAM\n");
        return 64;
    }
    const std::wstring program = argv[i];
    const std::wstring base = command_line_file.empty() ? L"\"" + program + L"\"" : read_utf16(command_line_file);

    std::vector<PROCESS_INFORMATION> children;
    std::vector<shell::win32::unique_kernel_handle> owned;
    std::vector<DWORD> pids;
    for (int n = 0; n < count; ++n) {
        std::wstring command_line = count > 1 ? base + L" " + std::to_wstring(n) : base;
        STARTUPINFOW startup = tarnwick::test::inherited_standard_handles();
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
            std::fprintf(stderr, "launch_win32: CreateProcessW failed: %lu\n", GetLastError());
            return 1;
        }
        children.push_back(process);
        owned.emplace_back(process.hThread);
        owned.emplace_back(process.hProcess);
        pids.push_back(process.dwProcessId);
    }

    Seen seen;
    std::vector<HANDLE> handles;
    for (const auto& c : children) handles.push_back(c.hProcess);
    const ULONGLONG deadline = GetTickCount64() + 60'000;
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT && GetTickCount64() < deadline) {
        note_windows(pids, seen);
        waited = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, 1);
    }

    nlohmann::json report{{"exit_codes", nlohmann::json::array()},
                          {"run_ms", nlohmann::json::array()},
                          {"windows", nlohmann::json::array()}};
    for (const auto& c : children) {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(c.hProcess, &code);
        report["exit_codes"].push_back(code);
        report["run_ms"].push_back(run_ms(c.hProcess));
    }
    for (const auto& [pid, title, cls] : seen) {
        report["windows"].push_back({{"pid", pid}, {"title", narrow(title)}, {"class", narrow(cls)}});
    }
    std::printf("%s\n", report.dump().c_str());
    std::fflush(stdout);
    return waited == WAIT_TIMEOUT ? 1 : 0;
}
