#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/url.hpp"

namespace {

// The conformance data holds unpaired UTF-16 surrogate escapes, which strict JSON readers refuse.
// A script string reaching the address parser has each of them replaced by U+FFFD; do the same here.
std::string replace_lone_surrogates(std::string_view json) {
    auto escape_at = [&](std::size_t i) -> int {
        if (i + 6 > json.size() || json[i] != '\\' || json[i + 1] != 'u') return -1;
        int value = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            const char c = json[k];
            const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                              : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                              : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                          : -1;
            if (digit < 0) return -1;
            value = value * 16 + digit;
        }
        return value;
    };
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size();) {
        if (json[i] != '\\') {
            out.push_back(json[i++]);
            continue;
        }
        const int v = escape_at(i);
        if (v < 0) { // some other escape: copy it whole, so "\\u" is never misread
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        const bool high = v >= 0xD800 && v <= 0xDBFF;
        const bool low = v >= 0xDC00 && v <= 0xDFFF;
        const int next = escape_at(i + 6);
        if (high && next >= 0xDC00 && next <= 0xDFFF) {
            out.append(json.substr(i, 12));
            i += 12;
        } else {
            out += (high || low) ? std::string("\\uFFFD") : std::string(json.substr(i, 6));
            i += 6;
        }
    }
    return out;
}

nlohmann::json load_fixture(const char* name) {
    std::ifstream in(std::string(TARNWICK_FIXTURES_DIR "/url/") + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

std::string describe(const nlohmann::json& c) {
    std::string base = c["base"].is_null() ? "null" : c["base"].get<std::string>();
    return "input " + nlohmann::json(c["input"]).dump() + " base " + nlohmann::json(base).dump();
}

// Returns the first mismatch, or "" when the case passes.
std::string check_case(const nlohmann::json& c) {
    const auto input = c["input"].get<std::string>();
    shell::Result<shell::Url> url = shell::fail("base did not parse");
    if (c["base"].is_null()) {
        url = shell::Url::parse(input);
    } else {
        auto base = shell::Url::parse(c["base"].get<std::string>());
        if (base) url = shell::Url::parse(input, &*base);
    }
    if (c.value("failure", false)) return url ? "parsed as " + url->href() + ", expected failure" : "";
    if (!url) return "failed: " + url.error().message;

    const std::pair<const char*, std::string> actual[] = {
        {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
        {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
        {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
        {"hash", url->hash()},         {"origin", url->origin()},
    };
    for (const auto& [key, value] : actual) {
        if (!c.contains(key)) continue;
        const auto expected = c[key].get<std::string>();
        if (value != expected)
            return std::string(key) + " is " + nlohmann::json(value).dump() + ", expected " +
                   nlohmann::json(expected).dump();
    }
    return "";
}

TEST(Url, ConformanceData) {
    const auto data = load_fixture("urltestdata.json");
    int cases = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue; // comment strings
        ++cases;
        const std::string mismatch = check_case(c);
        if (!mismatch.empty()) ADD_FAILURE() << describe(c) << ": " << mismatch;
    }
    EXPECT_EQ(cases, 601);
}

// UTS #46 "domain to ASCII" as the host parser runs it, each input read as the host of an address.
TEST(Url, DomainToAsciiConformanceData) {
    const auto data = load_fixture("toascii.json");
    int cases = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue;
        ++cases;
        const auto input = c["input"].get<std::string>();
        SCOPED_TRACE(input);
        auto url = shell::Url::parse("https://" + input + "/x");
        if (c["output"].is_null()) {
            EXPECT_FALSE(url) << "parsed as " << url->href();
            continue;
        }
        ASSERT_TRUE(url) << url.error().message;
        EXPECT_EQ(url->host(), c["output"].get<std::string>());
        EXPECT_EQ(url->hostname(), c["output"].get<std::string>());
        EXPECT_EQ(url->pathname(), "/x");
    }
    EXPECT_EQ(cases, 47);
}

struct LookAlike {
    const char* input;
    const char* href;
    const char* scheme;
    const char* hostname;
    const char* origin;
};

// Addresses the permission and navigation checks must read the way a browser does.
TEST(Url, LookAlikesParseAsABrowserReadsThem) {
    const LookAlike cases[] = {
        {"https://good.example@evil.test", "https://good.example@evil.test/", "https", "evil.test",
         "https://evil.test"},
        {"https://good.example.evil.test", "https://good.example.evil.test/", "https", "good.example.evil.test",
         "https://good.example.evil.test"},
        {"https://evil.test\\@good.example", "https://evil.test/@good.example", "https", "evil.test",
         "https://evil.test"},
        {"HTTP://EXAMPLE.COM", "http://example.com/", "http", "example.com", "http://example.com"},
        {"http://127.0.0.1:47300/workspace", "http://127.0.0.1:47300/workspace", "http", "127.0.0.1",
         "http://127.0.0.1:47300"},
        {"https://example.com:443/a", "https://example.com/a", "https", "example.com", "https://example.com"},
        {"http://example.com:80", "http://example.com/", "http", "example.com", "http://example.com"},
        {"http://example.com:443/", "http://example.com:443/", "http", "example.com", "http://example.com:443"},
        {"wss://example.com:443/", "wss://example.com/", "wss", "example.com", "wss://example.com"},
        {"http://0x7f.1/", "http://127.0.0.1/", "http", "127.0.0.1", "http://127.0.0.1"},
        {"http://[0:0::1]:47300/", "http://[::1]:47300/", "http", "[::1]", "http://[::1]:47300"},
        {"file:///C:/x", "file:///C:/x", "file", "", "null"},
        {"FILE:///etc/passwd", "file:///etc/passwd", "file", "", "null"},
        {"about:blank", "about:blank", "about", "", "null"},
        {"data:text/plain,x", "data:text/plain,x", "data", "", "null"},
        {"blob:http://127.0.0.1:47300/uuid", "blob:http://127.0.0.1:47300/uuid", "blob", "", "http://127.0.0.1:47300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = shell::Url::parse(c.input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->href(), c.href);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->hostname(), c.hostname);
        EXPECT_EQ(url->origin(), c.origin);
    }
}

TEST(Url, DefaultPortIsNotKept) {
    auto url = shell::Url::parse("https://example.com:443/");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->port(), "");
    EXPECT_EQ(url->port_number(), std::nullopt);
    EXPECT_EQ(url->host(), "example.com");
    auto other = shell::Url::parse("https://example.com:8443/");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->port_number(), 8443);
    EXPECT_EQ(other->host(), "example.com:8443");
}

TEST(Url, HostsThatHideAnotherHostAreRefused) {
    for (const char* input :
         {"http://evil.test%2fgood.example/", "http://evil.test%40good.example/", "http://good.example%00.evil.test/",
          "https://", "http://a b/", "http://[::1/", "http://256.0.0.1/"}) {
        EXPECT_FALSE(shell::Url::parse(input).has_value()) << input;
    }
}

TEST(Url, SameOriginComparesSchemeHostAndPort) {
    auto parse = [](const char* s) { return shell::Url::parse(s).value(); };
    const auto page = parse("http://127.0.0.1:47300/workspace");
    EXPECT_TRUE(page.same_origin(parse("http://127.0.0.1:47300/other?q#f")));
    EXPECT_TRUE(page.same_origin(parse("blob:http://127.0.0.1:47300/uuid")));
    EXPECT_FALSE(page.same_origin(parse("http://127.0.0.1:47301/workspace")));
    EXPECT_FALSE(page.same_origin(parse("https://127.0.0.1:47300/workspace")));
    EXPECT_FALSE(page.same_origin(parse("http://localhost:47300/workspace")));
    EXPECT_FALSE(page.same_origin(parse("http://127.0.0.1:47300@evil.test/")));
    // Opaque origins equal nothing, not even themselves.
    EXPECT_FALSE(parse("about:blank").same_origin(parse("about:blank")));
    EXPECT_FALSE(parse("file:///a").same_origin(parse("file:///a")));
    EXPECT_FALSE(parse("data:text/plain,x").same_origin(parse("data:text/plain,x")));
}

TEST(Url, JoinResolvesLikeALink) {
    const auto base = shell::Url::parse("http://127.0.0.1:47300/").value();
    const std::pair<const char*, const char*> cases[] = {
        {"workspace", "http://127.0.0.1:47300/workspace"},
        {"./a/../b/%2e%2E/c?x y#z", "http://127.0.0.1:47300/c?x%20y#z"},
        {"//evil.test/x", "http://evil.test/x"},
        {"\\\\evil.test\\x", "http://evil.test/x"},
        {"https:rel", "https://rel/"},
        {"?q", "http://127.0.0.1:47300/?q"},
        {"/caf\xc3\xa9", "http://127.0.0.1:47300/caf%C3%A9"},
    };
    for (const auto& [reference, href] : cases) {
        auto url = base.join(reference);
        ASSERT_TRUE(url) << reference;
        EXPECT_EQ(url->href(), href) << reference;
    }
}

} // namespace
