// The Windows layer's errors: Win32 errors and HRESULTs, each in the system's words and its own format.
#include "shell/system_win32.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::ErrorDomain;
using namespace shell::win32;

TEST(Win32Errors, EachDomainIsNamedInWordsAndShowsItsCode) {
    const std::string not_found = system_text(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(not_found.empty());
    const std::string denied = system_text(ERROR_ACCESS_DENIED);
    ASSERT_FALSE(denied.empty());
    struct Case {
        shell::Error error;
        ErrorDomain domain;
        std::string described;
    };
    ::SetLastError(ERROR_ACCESS_DENIED);
    const shell::Error last = last_error("open x");
    ::SetLastError(ERROR_SUCCESS);
    const shell::Error none = last_error("open y");
    const Case table[] = {
        {win32_error("open x", ERROR_FILE_NOT_FOUND), ErrorDomain::Win32, "open x: " + not_found + " (code 2)"},
        {last, ErrorDomain::Win32, "open x: " + denied + " (code 5)"},
        {none, ErrorDomain::Win32, "open y"},
        // A Win32 error inside an HRESULT is named by the error itself.
        {from_hresult("load", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), ErrorDomain::HResult,
         "load: " + not_found + " (HRESULT 0x80070002)"},
        {from_hresult("load", E_ACCESSDENIED), ErrorDomain::HResult, "load: " + denied + " (HRESULT 0x80070005)"},
        // No failure has no words: a call that succeeded without its result.
        {from_hresult("load", S_OK), ErrorDomain::HResult, "load"},
        {hresult_error("load: in our words", E_FAIL), ErrorDomain::HResult, "load: in our words (HRESULT 0x80004005)"},
        {shell::error_from_code("cannot create x", std::error_code(ERROR_ACCESS_DENIED, std::system_category())),
         ErrorDomain::Win32, "cannot create x: " + std::system_category().message(ERROR_ACCESS_DENIED) + " (code 5)"},
    };
    for (const auto& [error, domain, described] : table) {
        EXPECT_EQ(error.domain, domain) << described;
        EXPECT_EQ(error.describe(), described);
    }
    EXPECT_EQ(hresult_words(E_ACCESSDENIED), denied);
}

} // namespace
