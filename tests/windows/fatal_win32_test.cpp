// Fail-fast as a Windows parent sees it: a GUI-subsystem child that calls shell::fatal.
#include <gtest/gtest.h>

#include <string>

#include "win32_test_support.hpp"

namespace {

using tarnwick::test::run_with_stderr_pipe;
using tarnwick::test::STATUS_STACK_BUFFER_OVERRUN_CODE;

TEST(FailFast, ParentSeesFastFailStatusAndTheDiagnostic) {
    const auto result = run_with_stderr_pipe(tarnwick::test::windows_path(TARNWICK_FATAL_FIXTURE));
    EXPECT_EQ(result.exit_code, STATUS_STACK_BUFFER_OVERRUN_CODE) << std::hex << result.exit_code;
    EXPECT_EQ(result.standard_error, "tarnwick fixture: fatal error\n");
}

} // namespace
