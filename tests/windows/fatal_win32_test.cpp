// Fail-fast as a Windows parent sees it: a GUI-subsystem child that calls shell::fatal.
#include <gtest/gtest.h>

#include <string>

#include "win32_test_support.hpp"

namespace {

using tarnwick::test::unique_handle;

constexpr DWORD STATUS_STACK_BUFFER_OVERRUN_CODE = 0xC0000409;

struct ChildResult {
    DWORD exit_code = 0;
    std::string standard_error;
};

ChildResult run_with_stderr_pipe(const std::wstring& program) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_raw = nullptr, write_raw = nullptr;
    EXPECT_TRUE(CreatePipe(&read_raw, &write_raw, &inherit, 0));
    unique_handle read_end(read_raw), write_end(write_raw);
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = write_end.get();
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + program + L"\"";
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    EXPECT_TRUE(started) << "CreateProcessW: " << GetLastError();
    ChildResult result;
    if (!started) return result;
    unique_handle child(process.hProcess), thread(process.hThread);
    write_end.reset();  // the child holds the only write end now: reading ends when it is gone

    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end.get(), buffer, sizeof(buffer), &got, nullptr) && got > 0) result.standard_error.append(buffer, got);
    EXPECT_EQ(WaitForSingleObject(child.get(), 60'000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(child.get(), &result.exit_code));
    return result;
}

TEST(FailFast, ParentSeesFastFailStatusAndTheDiagnostic) {
    const auto result = run_with_stderr_pipe(tarnwick::test::windows_path(TARNWICK_FATAL_FIXTURE));
    EXPECT_EQ(result.exit_code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << result.exit_code;
    EXPECT_EQ(result.standard_error, "tarnwick fixture: fatal error\n");
}

} // namespace
