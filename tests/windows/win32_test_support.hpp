#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shell/system_win32.hpp"

namespace tarnwick::test {

// A path of the build machine as this process sees it under Wine (drive Z: is the root).
inline std::wstring windows_path(const std::string& unix_path) {
    std::wstring path = L"Z:";
    for (char c : unix_path) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path;
}

inline std::vector<std::uint8_t> read_file(const std::string& unix_path) {
    std::ifstream in(std::filesystem::path(windows_path(unix_path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline constexpr DWORD STATUS_STACK_BUFFER_OVERRUN_CODE = 0xC0000409;

struct ChildResult {
    DWORD exit_code = 0;
    std::string standard_error;
};

// Runs a program as a Windows parent with a pipe for its standard error, to its end.
inline ChildResult run_with_stderr_pipe(const std::wstring& program, const std::wstring& arguments = L"") {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_raw = nullptr, write_raw = nullptr;
    EXPECT_TRUE(CreatePipe(&read_raw, &write_raw, &inherit, 0));
    shell::win32::unique_kernel_handle read_end(read_raw), write_end(write_raw);
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = write_end.get();
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    EXPECT_TRUE(started) << "CreateProcessW: " << GetLastError();
    ChildResult result;
    if (!started) return result;
    const shell::win32::unique_kernel_handle child(process.hProcess), thread(process.hThread);
    write_end.reset();

    // Read until the child has ended, not until the pipe's end: a child that starts the session's desktop
    // process (Wine does, for the first window after the desktop closed) hands it the write end too, and
    // that process outlives the child.
    auto drain = [&] {
        DWORD available = 0;
        while (PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            char buffer[4096];
            DWORD got = 0;
            if (!ReadFile(read_end.get(), buffer, sizeof(buffer), &got, nullptr) || got == 0) return;
            result.standard_error.append(buffer, got);
        }
    };
    const ULONGLONG deadline = GetTickCount64() + 60'000;
    DWORD waited = WAIT_TIMEOUT;
    while (waited == WAIT_TIMEOUT && GetTickCount64() < deadline) {
        drain();
        waited = WaitForSingleObject(child.get(), 10);
    }
    drain();
    EXPECT_EQ(waited, WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(child.get(), &result.exit_code));
    return result;
}

} // namespace tarnwick::test
