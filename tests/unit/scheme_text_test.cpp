// The scheme text of addresses the parser may refuse: what the file rule still looks at.
#include <gtest/gtest.h>

#include <string>

#include "common/scheme_text.hpp"

namespace {

TEST(SchemeText, IsWhatPrecedesTheFirstColonAfterTheParsersCleanUp) {
    struct Case {
        std::string input;
        const char* scheme;
    };
    const Case cases[] = {
        {"file://xn--abc/x", "file"},
        {"FILE://xn--a/x", "file"},
        {" \x01\x1f file:///etc/passwd \x1f ", "file"},
        {std::string("\x00 FiLe:x", 8), "file"},
        {"fi\tl\ne\r://x", "file"},
        {"f ile://x", "f ile"},
        {"http://a:b@c/", "http"},
        {"file", ""},
        {":file", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::scheme_text(c.input), c.scheme) << c.input;
}

TEST(SchemeText, NamesAFileOnlyForTheFileScheme) {
    for (const char* input : {"file://xn--abc/x", "FILE://xn--a/x"}) {
        EXPECT_TRUE(shell::is_file_scheme_text(input)) << input;
    }
    for (const char* input : {"http://[::1", "files://x", "fil://x", "xfile://x"})
        EXPECT_FALSE(shell::is_file_scheme_text(input)) << input;
}

} // namespace
