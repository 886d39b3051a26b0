#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/window/link_rules.hpp"

namespace {

using tarnwick::allow_navigation;
using tarnwick::quote_windows_argument;

shell::Url url(std::string_view text) { return shell::Url::parse(text).value(); }

TEST(AllowNavigation, RefusesOnlyFileAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"file:///etc/passwd", false},           {"FILE:///C:/Windows/win.ini", false},
        {"File://server/share/x", false},        {"http://127.0.0.1:47300/workspace", true},
        {"https://app.tarnwick.example/", true}, {"about:blank", true},
        {"data:text/html,<p>hi</p>", true},      {"blob:http://127.0.0.1:47300/1b2c", true},
        {"mailto:someone@example.test", true},   {"ws://127.0.0.1/", true},
        {"tarnwick://localhost/", true},         {"filesystem:http://127.0.0.1/x", true},
    };
    for (const auto& [address, allowed] : cases) EXPECT_EQ(allow_navigation(url(address)), allowed) << address;
}

// How a Windows program's C runtime splits its command line into arguments.
std::vector<std::string> split_windows_command_line(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            char c = line[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                std::size_t n = 0;
                while (i < line.size() && line[i] == '\\') ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2 == 1) arg.push_back('"');
                    else quoted = !quoted;
                } else {
                    arg.append(n, '\\');
                    --i;
                }
            } else if (c == '"') {
                quoted = !quoted;
            } else {
                arg.push_back(c);
            }
        }
        args.push_back(std::move(arg));
    }
    return args;
}

TEST(QuoteWindowsArgument, QuotesOnlyWhereNeeded) {
    EXPECT_EQ(quote_windows_argument("https://example.test/a?b=c#d"), "https://example.test/a?b=c#d");
    EXPECT_EQ(quote_windows_argument(R"(C:\dir\file)"), R"(C:\dir\file)");
    EXPECT_EQ(quote_windows_argument(""), R"("")");
    EXPECT_EQ(quote_windows_argument("a b"), R"("a b")");
    EXPECT_EQ(quote_windows_argument(R"(say "hi")"), R"("say \"hi\"")");
    EXPECT_EQ(quote_windows_argument(R"(C:\my dir\)"), R"("C:\my dir\\")");
    EXPECT_EQ(quote_windows_argument(R"(a\"b)"), R"("a\\\"b")");
}

TEST(QuoteWindowsArgument, SurvivesTheRuntimesSplitting) {
    const std::string samples[] = {"",        "plain",    "two words", "\ttab",    R"(\)",       R"(\\)",
                                   R"(a\\b)", R"(a\ b\)", R"(\"")",    R"(x"y"z)", R"(end\\ ")", "line\nfeed"};
    for (const std::string& sample : samples) {
        auto args = split_windows_command_line("rundll32 " + quote_windows_argument(sample));
        ASSERT_EQ(args.size(), 2u) << sample;
        EXPECT_EQ(args[1], sample);
    }
}

TEST(BrowserCommandLine, PassesTheAddressAsTheSecondArgument) {
    const std::string address = url("HTTP://Example.TEST:80/a b?q=1 2#frag").href();
    const std::string line = tarnwick::browser_command_line(address);
    EXPECT_EQ(line, "rundll32 url.dll,FileProtocolHandler " + address);
    EXPECT_EQ(split_windows_command_line(line),
              (std::vector<std::string>{"rundll32", "url.dll,FileProtocolHandler", address}));
}

} // namespace
