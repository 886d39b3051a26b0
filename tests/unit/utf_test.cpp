#include "shell/utf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

#define FFFD "\xEF\xBF\xBD"

struct LossyCase {
    std::string_view input;
    std::string_view expected;
};

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

INSTANTIATE_TEST_SUITE_P(
    MaximalSubparts, Utf8Lossy,
    testing::Values(LossyCase{"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
                    // The example of the Unicode Standard, chapter 3.
                    LossyCase{"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                              "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
                    LossyCase{"\xC0\x80", FFFD FFFD}, // overlong
                    LossyCase{"\xE0\x80\x80", FFFD FFFD FFFD}, // overlong, three bytes
                    LossyCase{"\xED\xA0\x80", FFFD FFFD FFFD}, // encoded surrogate
                    LossyCase{"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD}, // above U+10FFFF
                    LossyCase{"\xF5\xFF", FFFD FFFD}, LossyCase{"x\xE2\x82", "x" FFFD}, // cut short at the end
                    LossyCase{"\xF0\x9F\x98", FFFD},
                    LossyCase{"\xE2\x82"
                              "a",
                              FFFD "a"},
                    LossyCase{std::string_view("\xE2\0", 2), std::string_view(FFFD "\0", 4)}));

// Each direction replaces alike, and the UTF-16 form of the replaced text is the lossy one.
TEST_P(Utf8Lossy, ReplacesEachMaximalSubpart) {
    EXPECT_EQ(shell::utf8_lossy(GetParam().input), GetParam().expected);
    EXPECT_EQ(shell::utf16_to_utf8_lossy(shell::utf8_to_utf16_lossy(GetParam().input)), GetParam().expected);
    EXPECT_EQ(shell::utf8_to_utf16(GetParam().input).has_value(), GetParam().input == GetParam().expected);
}

TEST(Utf16ToUtf8, PairsJoinAndUnpairedSurrogatesAreReplaced) {
    struct Case {
        std::u16string_view input;
        std::string_view expected;
        bool well_formed;
    };
    const Case cases[] = {
        {u"C:\\Users\\J\u00F6rg Smith\\\u4F5C\u696D", "C:\\Users\\J\xC3\xB6rg Smith\\\xE4\xBD\x9C\xE6\xA5\xAD", true},
        {u"emoji \U0001F600", "emoji \xF0\x9F\x98\x80", true},
        {u"\uFFFD", FFFD, true}, // a replacement character of the text's own stays valid
        {std::u16string_view(u"lone \xD800 high"), "lone " FFFD " high", false},
        {std::u16string_view(u"lone \xDC00 low"), "lone " FFFD " low", false},
        {std::u16string_view(u"\xDC00\xD800"), FFFD FFFD, false}, // the wrong order is no pair
        {std::u16string_view(u"\xDBFF"), FFFD, false}, // high surrogate at the very end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::utf16_to_utf8_lossy(c.input), c.expected);
        const auto strict = shell::utf16_to_utf8(c.input);
        EXPECT_EQ(strict.has_value(), c.well_formed);
        if (strict) {
            EXPECT_EQ(*strict, c.expected);
        }
    }
}

TEST(Utf8ToUtf16, WellFormedTextRoundTrips) {
    std::u16string text(32000, u'a');
    for (std::size_t i = 0; i < text.size(); i += 7) text[i] = u'\u00E9';
    text += u"\U0010FFFF\u65E5";
    const auto narrow = shell::utf16_to_utf8(text);
    ASSERT_TRUE(narrow);
    EXPECT_EQ(shell::utf8_to_utf16(*narrow).value_or(u""), text);
    EXPECT_EQ(shell::utf8_to_utf16("").value_or(u"x"), u"");
    EXPECT_EQ(shell::utf8_to_utf16("a\xFF"
                                   "b")
                  .error()
                  .message,
              "invalid UTF-8 text");
}

#undef FFFD

} // namespace
