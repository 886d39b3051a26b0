#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "scratch_dir.hpp"
#include "src/window/theme_file.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Theme;
using tarnwick::parse_theme_text;
using tarnwick::read_theme_file;
using tarnwick::write_theme_file;

using tarnwick::test::ScratchDir;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void put(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

struct TextCase {
    const char* name;
    std::string text;
    Theme expected;
};

class ThemeText : public testing::TestWithParam<TextCase> {};

TEST_P(ThemeText, ReadsAsExpected) { EXPECT_EQ(parse_theme_text(GetParam().text), GetParam().expected); }

using namespace std::string_literals;
INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeText,
    testing::Values(TextCase{"Plain", "dark", Theme::Dark}, TextCase{"LineFeed", "dark\n", Theme::Dark},
                    TextCase{"CrLf", "dark\r\n", Theme::Dark}, TextCase{"Spaces", "  dark  ", Theme::Dark},
                    TextCase{"Tabs", "\tdark\t\t", Theme::Dark},
                    TextCase{"NoBreakSpace", "\u00A0dark\u00A0", Theme::Dark},
                    TextCase{"IdeographicSpace", "\u3000dark\u3000", Theme::Dark},
                    TextCase{"NextLineAndSeparators", "\u0085\u2028dark\u2029\u205F", Theme::Dark},
                    TextCase{"Capitalised", "Dark", Theme::Light}, TextCase{"Upper", "DARK", Theme::Light},
                    TextCase{"Darkness", "darkness", Theme::Light}, TextCase{"TwoWords", "dark mode", Theme::Light},
                    TextCase{"TrailingNul", "dark\0"s, Theme::Light}, TextCase{"LeadingNul", "\0dark"s, Theme::Light},
                    TextCase{"ByteOrderMark",
                             "\xEF\xBB\xBF"
                             "dark",
                             Theme::Light},
                    TextCase{"ZeroWidthSpace", "\u200Bdark", Theme::Light}, TextCase{"Empty", "", Theme::Light},
                    TextCase{"OnlySpace", " \n", Theme::Light}, TextCase{"InvalidByte", "\xFF", Theme::Light},
                    TextCase{"InvalidAfterWord", "dark\xFF", Theme::Light},
                    TextCase{"TruncatedSequence", "dark\xE3\x80", Theme::Light},
                    TextCase{"OverlongSpace",
                             "\xC0\xA0"
                             "dark",
                             Theme::Light},
                    TextCase{"Surrogate", "dark\xED\xA0\x80", Theme::Light},
                    TextCase{"AboveUnicode", "dark\xF4\x90\x80\x80", Theme::Light},
                    TextCase{"Light", "light", Theme::Light}),
    [](const testing::TestParamInfo<TextCase>& tested) { return tested.param.name; });

TEST(ThemeText, TrimsEveryWhiteSpaceCodePoint) {
    const char32_t white_space[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white_space) {
        std::string utf8;
        if (c < 0x80) utf8 = std::string(1, static_cast<char>(c));
        else if (c < 0x800) utf8 = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else
            utf8 = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (c & 0x3F))};
        EXPECT_EQ(parse_theme_text(utf8 + "dark" + utf8), Theme::Dark) << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

TEST(ThemeFile, UnreadableFilesReadAsLight) {
    ScratchDir dir{"tarnwick-theme-"};
    EXPECT_EQ(read_theme_file(dir.path() / ".window-theme"), Theme::Light); // missing
    fs::create_directory(dir.path() / ".window-theme");
    EXPECT_EQ(read_theme_file(dir.path() / ".window-theme"), Theme::Light); // a directory
    put(dir.path() / "file", "dark\n");
    EXPECT_EQ(read_theme_file(dir.path() / "file"), Theme::Dark);
}

TEST(ThemeFile, ReadsUpToTheLimitAndNoFileLarger) {
    ScratchDir dir{"tarnwick-theme-"};
    const fs::path file = dir.path() / ".window-theme";
    const std::size_t padding = tarnwick::THEME_FILE_READ_LIMIT - 4;
    put(file, std::string(padding / 2, ' ') + "dark" + std::string(padding - padding / 2, '\n'));
    EXPECT_EQ(read_theme_file(file), Theme::Dark);
    put(file, std::string(padding / 2, ' ') + "dark" + std::string(padding - padding / 2 + 1, '\n'));
    EXPECT_EQ(read_theme_file(file), Theme::Light);
    EXPECT_EQ(fs::file_size(file), tarnwick::THEME_FILE_READ_LIMIT + 1); // refused, and left alone
}

TEST(ThemeFile, WritesExactlyTheWord) {
    ScratchDir dir{"tarnwick-theme-"};
    const fs::path file = dir.path() / ".window-theme";
    write_theme_file(file, Theme::Dark);
    EXPECT_EQ(contents(file), "dark");
    write_theme_file(file, Theme::Light);
    EXPECT_EQ(contents(file), "light");
    write_theme_file(file, Theme::Dark);
    EXPECT_EQ(contents(file), "dark");
    EXPECT_EQ(read_theme_file(file), Theme::Dark);
    EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary file stays behind";
}

TEST(ThemeFile, CreatesMissingDirectories) {
    ScratchDir dir{"tarnwick-theme-"};
    const fs::path file = dir.path() / "a" / "b" / ".window-theme";
    write_theme_file(file, Theme::Light);
    EXPECT_EQ(contents(file), "light");
}

TEST(ThemeFile, DirectoryInItsPlaceStaysAndSavesFailSilently) {
    ScratchDir dir{"tarnwick-theme-"};
    const fs::path file = dir.path() / ".window-theme";
    fs::create_directory(file);
    put(file / "inside", "x");
    write_theme_file(file, Theme::Dark);
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(contents(file / "inside"), "x");
    EXPECT_EQ(entries_in(dir.path()), 1u) << "the temporary file is removed";
    EXPECT_EQ(read_theme_file(file), Theme::Light);
}

TEST(ThemeFile, FailedSaveKeepsThePreviousContent) {
    ScratchDir dir{"tarnwick-theme-"};
    const fs::path file = dir.path() / ".window-theme";
    write_theme_file(file, Theme::Dark);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (std::ofstream(dir.path() / "probe")) GTEST_SKIP() << "running with rights that ignore permissions";
    write_theme_file(file, Theme::Light);
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(contents(file), "dark");
}

} // namespace
