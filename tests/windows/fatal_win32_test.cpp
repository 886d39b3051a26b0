// Fail-fast as a Windows parent sees it: a GUI-subsystem child that calls shell::fatal.
#include <gtest/gtest.h>

#include <string>

#include "wine_win32.hpp"

namespace {

using tarnwick::test::run_with_stderr_pipe;
using tarnwick::test::STATUS_STACK_BUFFER_OVERRUN_CODE;

TEST(FailFast, ParentSeesFastFailStatusAndTheDiagnostic) {
    const auto result = run_with_stderr_pipe(tarnwick::test::windows_path(TARNWICK_FATAL_FIXTURE));
    ASSERT_EQ(result.error, "");
    EXPECT_EQ(result.exit_code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << result.exit_code;
    EXPECT_EQ(result.standard_error, "tarnwick fixture: fatal error\n");
}

TEST(FailFast, ADebuggerSeesTheFastFailExceptionWithCode7) {
    const auto run = tarnwick::test::run_debugged(L"\"" + tarnwick::test::windows_path(TARNWICK_FATAL_FIXTURE) + L"\"");
    ASSERT_EQ(run.error, "");
    ASSERT_EQ(run.exceptions.size(), 1u);
    EXPECT_EQ(run.exceptions[0].code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << run.exceptions[0].code;
    // FAST_FAIL_FATAL_APP_EXIT: what a crash report would name as the reason.
    EXPECT_EQ(run.exceptions[0].parameters, std::vector<ULONG_PTR>{7});
    EXPECT_EQ(run.exit_code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << run.exit_code;
}

} // namespace
