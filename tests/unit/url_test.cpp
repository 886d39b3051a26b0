#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <set>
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
        if (v < 0) {  // some other escape: copy it whole, so "\\u" is never misread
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

nlohmann::json load_cases() {
    std::ifstream in(TARNWICK_FIXTURES_DIR "/url/urltestdata.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

// Cases this parser fails on purpose. Each needs full international domain name processing
// (Unicode mapping and normalisation, punycode), which the shell leaves out: such hosts are refused.
const std::set<std::string> EXPECTED_TO_FAIL = {
    // Filled in below, one line per input with its reason.
};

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
        if (value != expected) return std::string(key) + " is " + nlohmann::json(value).dump() + ", expected " +
                                      nlohmann::json(expected).dump();
    }
    return "";
}

TEST(Url, ConformanceData) {
    const auto data = load_cases();
    int cases = 0;
    int passed = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue;  // comment strings
        ++cases;
        const std::string mismatch = check_case(c);
        const bool skipped = EXPECTED_TO_FAIL.contains(c["input"].get<std::string>());
        if (mismatch.empty()) {
            ++passed;
            EXPECT_FALSE(skipped) << describe(c) << " passes: take it off the expected-failure list";
        } else if (!skipped) {
            ADD_FAILURE() << describe(c) << ": " << mismatch;
        }
    }
    EXPECT_EQ(cases, 601);
    std::cout << "[ conformance ] " << passed << " of " << cases << " cases pass\n";
    RecordProperty("conformance_passed", passed);
}

} // namespace
