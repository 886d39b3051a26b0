#pragma once

// What a Windows test under Wine needs beside the in-process harness: the build machine's paths as
// the process sees them, and child processes run as a Windows parent or a debugger would run them.
// A debugged child can have some kernel32 functions fail (their first instruction becomes "return
// 0"), to reach its fallbacks.

#include <windows.h>

#include <cstring>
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

// The start-up record of a child that inherits this process's standard handles.
inline STARTUPINFOW inherited_standard_handles() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    return startup;
}

struct ChildResult {
    std::string error; // empty when the child was followed to its end
    DWORD exit_code = 0;
    std::string standard_error;
};

// Runs a program as a Windows parent with a pipe for its standard error, to its end.
inline ChildResult run_with_stderr_pipe(const std::wstring& program, const std::wstring& arguments = L"") {
    ChildResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_raw = nullptr, write_raw = nullptr;
    if (!CreatePipe(&read_raw, &write_raw, &inherit, 0)) {
        result.error = "CreatePipe failed: " + std::to_string(GetLastError());
        return result;
    }
    shell::win32::unique_kernel_handle read_end(read_raw), write_end(write_raw);
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup = inherited_standard_handles();
    startup.hStdError = write_end.get();
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        result.error = "CreateProcessW failed: " + std::to_string(GetLastError());
        return result;
    }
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
    if (waited != WAIT_OBJECT_0) result.error = "the child did not end in time";
    else if (!GetExitCodeProcess(child.get(), &result.exit_code)) result.error = "no exit code";
    return result;
}

// What a debugged child raised, with its record.
struct DebuggedException {
    DWORD code = 0;
    bool first_chance = false;
    ULONG_PTR address = 0;
    std::vector<ULONG_PTR> parameters;
};

struct DebuggedRun {
    std::string error; // empty when the child was followed to its end
    DWORD exit_code = 0;
    std::vector<DebuggedException> exceptions;
};

namespace debugged_detail {

// In this process and the child the system libraries lie at the same addresses; the bytes are compared
// before anything is written, so a difference is reported instead of corrupting the child.
inline std::string make_fail(HANDLE process, const std::string& name) {
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    auto* address = reinterpret_cast<unsigned char*>(GetProcAddress(kernel32, name.c_str()));
    if (address == nullptr) return "no kernel32 export " + name;
    unsigned char theirs[16] = {};
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, address, theirs, sizeof theirs, &got) || got != sizeof theirs ||
        std::memcmp(theirs, address, sizeof theirs) != 0)
        return "the child's " + name + " is not where ours is";
    static const unsigned char RETURN_ZERO[] = {0x31, 0xC0, 0xC3}; // xor eax, eax; ret
    DWORD old_protection = 0;
    VirtualProtectEx(process, address, sizeof RETURN_ZERO, PAGE_EXECUTE_READWRITE, &old_protection);
    SIZE_T written = 0;
    const bool ok = WriteProcessMemory(process, address, RETURN_ZERO, sizeof RETURN_ZERO, &written) &&
                    written == sizeof RETURN_ZERO;
    VirtualProtectEx(process, address, sizeof RETURN_ZERO, old_protection, &old_protection);
    FlushInstructionCache(process, address, sizeof RETURN_ZERO);
    return ok ? "" : "cannot patch " + name + " in the child";
}

} // namespace debugged_detail

// The child inherits this process's standard handles; `timeout_ms` bounds the whole run.
inline DebuggedRun run_debugged(std::wstring command_line, const std::vector<std::string>& failing = {},
                                DWORD timeout_ms = 60'000) {
    DebuggedRun run;
    STARTUPINFOW startup = inherited_standard_handles();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &process)) {
        run.error = "CreateProcessW failed: " + std::to_string(GetLastError());
        return run;
    }
    const shell::win32::unique_kernel_handle thread(process.hThread), child(process.hProcess);
    bool patched = false;
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    for (;;) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 100)) {
            if (GetTickCount64() < deadline) continue;
            run.error = "the child did not end in time";
            TerminateProcess(process.hProcess, 1);
            DebugActiveProcessStop(process.dwProcessId);
            break;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            // The event hands over a handle of the image file, and of each library below: ours to close.
            shell::win32::unique_kernel_handle(event.u.CreateProcessInfo.hFile).reset();
            break;
        case LOAD_DLL_DEBUG_EVENT:
            shell::win32::unique_kernel_handle(event.u.LoadDll.hFile).reset();
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !patched) {
                // The loader's breakpoint: the child's imports are mapped, none of its code has run.
                patched = true;
                for (const auto& name : failing) {
                    if (std::string e = debugged_detail::make_fail(process.hProcess, name); !e.empty()) {
                        run.error = e;
                        TerminateProcess(process.hProcess, 1);
                    }
                }
                break;
            }
            DebuggedException seen;
            seen.code = record.ExceptionCode;
            seen.first_chance = event.u.Exception.dwFirstChance != 0;
            seen.address = reinterpret_cast<ULONG_PTR>(record.ExceptionAddress);
            for (DWORD i = 0; i < record.NumberParameters && i < EXCEPTION_MAXIMUM_PARAMETERS; ++i)
                seen.parameters.push_back(record.ExceptionInformation[i]);
            run.exceptions.push_back(std::move(seen));
            status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            run.exit_code = event.u.ExitProcess.dwExitCode;
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            return run;
        default:
            break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    return run;
}

} // namespace tarnwick::test
