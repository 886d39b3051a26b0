// How an error shows its code, per domain: the one format every report of a system code goes through.
#include "shell/result.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using shell::Error;
using shell::ErrorDomain;

struct Shown {
    Error error;
    std::string_view described;
};

TEST(ErrorDescription, ShowsTheCodeAsItsDomainWritesIt) {
    // An HRESULT as a 32-bit `long` holds it (negative for a failure), and as a wider `long` may.
    const long access_denied = static_cast<std::int32_t>(0x80070005u);
    const long unsigned_access_denied = static_cast<long>(sizeof(long) > 4 ? 0x80070005LL : access_denied);
    const Shown table[] = {
        {{"no code", 0, ErrorDomain::Plain}, "no code"},
        {{"an errno", 2, ErrorDomain::Errno}, "an errno (code 2)"},
        {{"a Win32 error", 5, ErrorDomain::Win32}, "a Win32 error (code 5)"},
        {{"an HRESULT", access_denied, ErrorDomain::HResult}, "an HRESULT (HRESULT 0x80070005)"},
        {{"an HRESULT", unsigned_access_denied, ErrorDomain::HResult}, "an HRESULT (HRESULT 0x80070005)"},
        {{"a small HRESULT", 0x1, ErrorDomain::HResult}, "a small HRESULT (HRESULT 0x00000001)"},
        // No code is shown as none, whatever the domain says.
        {{"success", 0, ErrorDomain::Errno}, "success"},
        {{"success", 0, ErrorDomain::HResult}, "success"},
        // A code of no known domain still reaches the report.
        {{"of its own", -7, ErrorDomain::Plain}, "of its own (code -7)"},
    };
    for (const auto& [error, described] : table) EXPECT_EQ(error.describe(), described) << error.message;
}

TEST(ErrorDescription, CarriesTheFailedResultsErrorUnchanged) {
    const shell::Result<int> failed = std::unexpected(Error{"refused", 5, ErrorDomain::Win32});
    const shell::Result<std::string> carried = shell::error_of(failed);
    ASSERT_FALSE(carried.has_value());
    EXPECT_EQ(carried.error().message, "refused");
    EXPECT_EQ(carried.error().code, 5);
    EXPECT_EQ(carried.error().domain, ErrorDomain::Win32);
}

TEST(ErrorDescription, AnErrorCodeKeepsItsCategorysDomain) {
    const Error generic = shell::error_from_code("cannot create x", std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(generic.domain, ErrorDomain::Errno);
    EXPECT_EQ(generic.describe(),
              "cannot create x: " + std::generic_category().message(EACCES) + " (code " + std::to_string(EACCES) + ")");
    const Error system = shell::error_from_code("x", std::error_code(5, std::system_category()));
    EXPECT_EQ(system.domain, shell::system_category_domain());
}

} // namespace
