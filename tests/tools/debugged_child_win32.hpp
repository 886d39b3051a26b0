#pragma once
// Runs a program as its debugger, as a Windows developer's debugger would: every exception the child
// raises is seen with its record, and the exit code with it. Optionally some kernel32 functions are made
// to fail in the child (their first instruction becomes "return 0"), to reach the child's fallbacks.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/system_win32.hpp"

namespace tarnwick::test {

struct DebuggedException {
    DWORD code = 0;
    bool first_chance = false;
    ULONG_PTR address = 0;
    std::vector<ULONG_PTR> parameters;
};

struct DebuggedRun {
    std::string error;  // empty when the child was followed to its end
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
    static const unsigned char RETURN_ZERO[] = {0x31, 0xC0, 0xC3};  // xor eax, eax; ret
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
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &process)) {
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
