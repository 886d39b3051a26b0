// UTS #46 "domain to ASCII" with the URL Standard's options, and its parts. Expected answers are
// those of an independent implementation of the same Unicode version (15.0.0).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/idna.hpp"
#include "shell/url.hpp"

namespace {

using shell::idna::to_ascii;

TEST(Punycode, EncodesAndDecodesTheRfcSamples) {
    const std::pair<const char32_t*, const char*> cases[] = {
        {U"\u4ed6\u4eec\u4e3a\u4ec0\u4e48\u4e0d\u8bf4\u4e2d\u6587", "ihqwcrb4cv8a8dqg056pqjye"},
        {U"3\u5e74B\u7d44\u91d1\u516b\u5148\u751f", "3B-ww4c5e180e575a65lsy2b"},
        {U"Pro\u010dprost\u011bnemluv\u00ed\u010desky", "Proprostnemluvesky-uyb24dma41a"},
        {U"\u00fc", "tda"},
        {U"abc", "abc-"},
        {U"\U0001F600", "e28h"},
        {U"", ""},
    };
    for (const auto& [label, encoded] : cases) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(shell::idna::punycode_encode(label), encoded);
        EXPECT_EQ(shell::idna::punycode_decode(encoded), label);
    }
}

TEST(Punycode, RefusesMalformedInput) {
    for (const char* encoded : {
             "ls8h=", // not a digit
             "te\xc5\xa1la", // not basic
             "b", // ends inside a number
             "zzzzzzzzzzzzzzzzzzzzz", // overflows
             "99999999999a", // overflows the code point
             "-ab", // a leading delimiter is no delimiter: "-" is not a digit
             "n3h7777777", // beyond U+10FFFF
         }) {
        EXPECT_EQ(shell::idna::punycode_decode(encoded), std::nullopt) << encoded;
    }
}

TEST(DomainToAscii, MapsNormalisesAndEncodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"m\xc3\xbcnchen.example", "xn--mnchen-3ya.example"},
        {"Mu\xcc\x88nchen.EXAMPLE", "xn--mnchen-3ya.example"}, // NFC composes u + diaeresis
        {"\xe4\xbe\x8b\xe3\x81\x88.\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88", "xn--r8jz45g.xn--zckzah"},
        {"\xef\xbc\xa5\xef\xbc\xb8\xef\xbc\xa1\xef\xbc\xad\xef\xbc\xb0\xef\xbc\xac\xef\xbc\xa5.com", "example.com"},
        {"fa\xc3\x9f.de", "xn--fa-hia.de"}, // nontransitional: sharp s stays
        {"a\xc2\xad"
         "b\xe3\x80\x82"
         "c",
         "ab.c"}, // soft hyphen ignored, ideographic stop
        {"XN--ZCA.xn--Tda", "xn--zca.xn--tda"}, // encoded labels decoded, re-encoded
        {"\xea\xb0\x80\xe1\x86\xa8", "xn--p39a"}, // Hangul composes by arithmetic
        {"\xe0\xa4\x95\xe0\xa5\x8d\xe2\x80\x8d\xe0\xa4\xb7", "xn--11b2ezcw70k"}, // ZWJ after a virama
        {"\xd8\xa8\xd9\x8e\xe2\x80\x8c\xd9\x8e\xd8\xa8", "xn--ngba7ia3604a"}, // ZWNJ between joining letters
        {"\xe2\x89\xa0", "xn--1ch"}, // STD3 rules off
        {"xn--", ""}, // an empty encoded label
    };
    for (const auto& [input, ascii] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(to_ascii(input), ascii);
    }
}

TEST(DomainToAscii, RefusesWhatUts46Rejects) {
    for (const char* input : {
             "a\xe2\x92\x88"
             "com", // U+2488 disallowed
             "\xef\xbf\xbd.com", // U+FFFD
             "\xff.com", // ill-formed UTF-8 reads as U+FFFD
             "\xcc\x80"
             "a.example", // begins with a combining mark
             "a\xe2\x80\x8d"
             "b", // ZWJ with no virama before it
             "a\xe2\x80\x8c"
             "b", // ZWNJ between letters that do not join
             "\xd8\xa7\xe2\x80\x8c\xd8\xa8", // ZWNJ after a right-joining letter
             "xn--1ug.example", // the same ZWJ, encoded
             "xn--u-ccb", // decodes to a label that is not NFC
             "xn--a-ecp.ru", // decodes to a disallowed code point
             "xn--zn7c.com", // decodes to U+FFFD
             "xn--te\xc5\xa1la", // not Punycode
             "xn--a", // malformed Punycode
             "xn--a-\xc3\xa4.pt", // non-ASCII after the prefix
             "xn--ls8h=", // not a digit
         }) {
        const auto ascii = to_ascii(input);
        EXPECT_EQ(ascii, std::nullopt) << input << " -> " << ascii.value_or("");
    }
}

// CheckBidi: RFC 5893's rule for every label once any label holds right-to-left text.
TEST(DomainToAscii, AppliesTheBidiRule) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.\xd7\xa2\xd7\x91", "a.xn--5db7a"}, // Hebrew label beside a Latin one
        {"\xd7\xa2\xd7\x91"
         "1",
         "xn--1-1hc4c"}, // right-to-left, ends in a European digit
        {"\xd7\xa9\xd6\xbc", "xn--kdb3g"}, // ends in a non-spacing mark after R
        {"a\xd6\xbc.\xd7\xa9", "xn--a-vgc.xn--ueb"}, // left-to-right label ends L + NSM
        {"\xd7\x90.a\xcc\x80"
         "b",
         "xn--4db.xn--b-rfa"},
        {"1.\xd9\x8a", "1.xn--mhb"}, // a label with no strong character
        {"\xd9\x8a"
         "a",
         nullptr}, // L inside a right-to-left label
        {"\xd8\xa7\xd8\xa8"
         "a",
         nullptr},
        {"a\xd8\xa8.x", nullptr}, // AL inside a left-to-right label
        {"\xd7\xa2\xd7\x91\xd9\xa0"
         "1",
         nullptr}, // Arabic and European digits together
        {"\xd7\x90\xd9\xa1\xdb\xb1", nullptr}, // Arabic and extended Arabic digits
        {"\xd7\x90-.x", nullptr}, // right-to-left label ends in ES
        {"a.\xd9\xa1\xd8\xa8", nullptr}, // begins with an Arabic digit
        {"a-.\xd7\xa9", nullptr}, // left-to-right label ends in ES
        {"a-", "a-"}, // no right-to-left text: no rule
    };
    for (const auto& [input, ascii] : cases) {
        SCOPED_TRACE(input);
        if (ascii == nullptr) {
            EXPECT_EQ(to_ascii(input), std::nullopt);
        } else {
            EXPECT_EQ(to_ascii(input), ascii);
        }
    }
}

TEST(DomainToAscii, HostsOfAddressesAreTheirAsciiForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://m\xc3\xbcnchen.example/", "https://xn--mnchen-3ya.example/"},
        {"https://ex\xc3\xa4mple.test/a?b#c", "https://xn--exmple-cua.test/a?b#c"},
        {"https://m%C3%BCnchen.example/", "https://xn--mnchen-3ya.example/"}, // percent-decoded first
        {"http://XN--NXASMQ6B.example/", "http://xn--nxasmq6b.example/"},
        {"https://\xef\xbc\x91\xef\xbc\x92\xef\xbc\x97.0.0.1/", "https://127.0.0.1/"}, // full-width digits
    };
    for (const auto& [input, href] : cases) {
        auto url = shell::Url::parse(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->href(), href);
    }
    for (const char* input : {"https://a\xe2\x80\x8d"
                              "b.example/",
                              "https://%ff.example/", "https://xn--a.example/",
                              "https://\xd9\x8a"
                              "a.example/",
                              "https://a\xef\xbc\x8f"
                              "b/"}) { // full-width solidus maps to "/"
        EXPECT_FALSE(shell::Url::parse(input)) << input;
    }
}

// Every kind of row of the mapping table, joiners, bidi and Punycode edge cases, with the answers of
// another implementation (scripts/generate-idna-corpus).
TEST(DomainToAscii, AgreesWithTheGeneratedCorpus) {
    std::ifstream in(TARNWICK_FIXTURES_DIR "/url/idna_corpus.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto cases = nlohmann::json::parse(text.str());
    ASSERT_GT(cases.size(), 6000U);
    int failures = 0;
    for (const auto& c : cases) {
        const auto input = c[0].get<std::string>();
        const auto expected = c[1].is_null() ? std::nullopt : std::optional(c[1].get<std::string>());
        const auto actual = to_ascii(input);
        if (actual != expected && ++failures <= 30)
            ADD_FAILURE() << nlohmann::json(input).dump() << " gives "
                          << nlohmann::json(actual.value_or("(refused)")).dump() << ", expected " << c[1].dump();
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
