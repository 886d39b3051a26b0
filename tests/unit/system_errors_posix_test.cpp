// The POSIX layer's errors: errno values, in the system's words.
#include "shell/system_posix.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(PosixErrors, AnErrnoIsNamedInWordsAndKeptAsAnErrno) {
    const shell::Error error = shell::posix::errno_error("open /x", ENOENT);
    EXPECT_EQ(error.domain, shell::ErrorDomain::Errno);
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.describe(), "open /x: No such file or directory (code 2)");
    EXPECT_EQ(shell::system_category_domain(), shell::ErrorDomain::Errno);
}

} // namespace
