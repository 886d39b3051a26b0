// Normalization Form C against Unicode's own test data (NormalizationTest.txt of the same version as
// the tables, from Debian's unicode-data, which scripts/install-deps installs).
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/idna.hpp"

namespace {

std::u32string code_points(const std::string& field) {
    std::u32string out;
    std::istringstream in(field);
    std::string hex;
    while (in >> hex) out.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    return out;
}

std::string describe(std::u32string_view s) {
    std::string out;
    for (const char32_t c : s) out += std::to_string(static_cast<unsigned long>(c)) + " ";
    return out;
}

TEST(Normalisation, PassesUnicodesNormalizationTest) {
    const std::unique_ptr<FILE, int (*)(FILE*)> data(
        popen("bzip2 -dc /usr/share/unicode/NormalizationTest.txt.bz2", "r"), pclose);
    ASSERT_TRUE(data);
    std::set<char32_t> listed;
    bool part1 = false;
    int lines = 0;
    int failures = 0;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, data.get())) {
        const std::string line(buffer);
        if (line.starts_with("@Part")) {
            part1 = line.starts_with("@Part1");
            continue;
        }
        if (line.empty() || line[0] == '#' || line[0] == '\n') continue;
        std::vector<std::u32string> c;
        std::size_t start = 0;
        for (int i = 0; i < 5; ++i) {
            const std::size_t end = line.find(';', start);
            c.push_back(code_points(line.substr(start, end - start)));
            start = end + 1;
        }
        ++lines;
        if (part1) listed.insert(c[0][0]);
        // c2 == NFC(c1) == NFC(c2) == NFC(c3); c4 == NFC(c4) == NFC(c5)
        const std::pair<std::size_t, std::size_t> checks[] = {{1, 0}, {1, 1}, {1, 2}, {3, 3}, {3, 4}};
        for (const auto& [expected, source] : checks) {
            if (shell::idna::nfc(c[source]) != c[expected] && ++failures <= 20)
                ADD_FAILURE() << "NFC of c" << source + 1 << " " << describe(c[source]) << "is not c" << expected + 1
                              << " " << describe(c[expected]);
        }
    }
    EXPECT_GT(lines, 19000) << "the test data was not read whole";
    EXPECT_EQ(failures, 0);

    // Every code point the file's @Part1 section does not list is its own NFC.
    for (char32_t cp = 0; cp < 0x110000; ++cp) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || listed.contains(cp)) continue;
        const std::u32string alone(1, cp);
        if (shell::idna::nfc(alone) != alone && ++failures <= 20)
            ADD_FAILURE() << "NFC changes " << static_cast<unsigned long>(cp);
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
