// Both persisted files against what a hostile or broken local system can put in their place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "scratch_dir.hpp"
#include "src/session/atomic_file.hpp"
#include "src/session/window_state.hpp"
#include "src/window/theme_file.hpp"

namespace {

namespace fs = std::filesystem;
using shell::Theme;

void put(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void sparse(const fs::path& path, off_t size) {
    put(path, "");
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// Bytes this process has read through read() and its kin so far.
long long bytes_read() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") return value;
    }
    return -1;
}

class PersistedFiles : public ::testing::Test {
protected:
    [[nodiscard]] std::size_t stored_records() const {
        return tarnwick::load_state_file(dir)->with_records([](auto& records) { return records.size(); });
    }

    tarnwick::test::ScratchDir scratch{"tarnwick-persisted-"};
    fs::path dir = scratch.path();
};

const std::string DARK_STATE = R"({"main": [800, 600, 1, 2, 0, 0, false, true, true, false]})";

// What stands at a file's name, made by the test from the text the file would hold; none of it
// may hang, kill or be read.
struct Hostile {
    const char* name;
    std::function<void(const fs::path&, const std::string& valid)> make;
};

const Hostile HOSTILE[] = {
    {"fifo", [](const fs::path& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link_to_dev_zero", [](const fs::path& p, const std::string&) { fs::create_symlink("/dev/zero", p); }},
    {"link_to_dev_null", [](const fs::path& p, const std::string&) { fs::create_symlink("/dev/null", p); }},
    {"directory", [](const fs::path& p, const std::string&) { fs::create_directory(p); }},
    // Valid text drowned in 100 MB of white space: readable, but no file of ours.
    {"file_of_100_mb",
     [](const fs::path& p, const std::string& valid) { put(p, valid + std::string(100 << 20, ' ')); }},
    {"link_to_a_failing_read", [](const fs::path& p, const std::string&) { fs::create_symlink("/proc/self/mem", p); }},
    {"dangling_link", [](const fs::path& p, const std::string&) { fs::create_symlink("nowhere", p); }},
};

class HostileFile : public PersistedFiles, public ::testing::WithParamInterface<Hostile> {
protected:
    // What kind of thing stands at `path`, and its size if it is a file.
    static std::pair<fs::file_type, std::uintmax_t> what_is_at(const fs::path& path) {
        std::error_code ec;
        const auto kind = fs::symlink_status(path).type();
        return {kind, kind == fs::file_type::regular ? fs::file_size(path, ec) : 0};
    }
};

TEST_P(HostileFile, ThemeReadsLightAndTheThingStays) {
    const fs::path file = dir / tarnwick::THEME_FILE_NAME;
    GetParam().make(file, "dark");
    const auto before = what_is_at(file);
    EXPECT_EQ(tarnwick::read_theme_file(file), Theme::Light);
    EXPECT_EQ(what_is_at(file), before);
}

TEST_P(HostileFile, StateStartsEmptyAndTheThingStays) {
    const fs::path file = dir / tarnwick::STATE_FILE_NAME;
    GetParam().make(file, DARK_STATE);
    const auto before = what_is_at(file);
    EXPECT_EQ(stored_records(), 0u);
    EXPECT_EQ(what_is_at(file), before);
}

INSTANTIATE_TEST_SUITE_P(Unreadable, HostileFile, ::testing::ValuesIn(HOSTILE),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PersistedFiles, LinksToRegularFilesAreRead) {
    put(dir / "theme-target", "dark");
    fs::create_symlink("theme-target", dir / tarnwick::THEME_FILE_NAME);
    EXPECT_EQ(tarnwick::read_theme_file(dir / tarnwick::THEME_FILE_NAME), Theme::Dark);
    put(dir / "state-target", DARK_STATE);
    fs::create_symlink(dir / "state-target", dir / tarnwick::STATE_FILE_NAME);
    EXPECT_EQ(stored_records(), 1u);
}

TEST_F(PersistedFiles, StateFileUpToTheLimitIsReadAndALargerOneIsNot) {
    const fs::path file = dir / tarnwick::STATE_FILE_NAME;
    put(file, DARK_STATE + std::string(tarnwick::STATE_FILE_SIZE_LIMIT - DARK_STATE.size(), ' '));
    EXPECT_EQ(stored_records(), 1u);
    put(file, DARK_STATE + std::string(tarnwick::STATE_FILE_SIZE_LIMIT - DARK_STATE.size() + 1, ' '));
    EXPECT_EQ(stored_records(), 0u);
    // A file too large may be valid; anything else refused is not ours to keep.
    EXPECT_EQ(tarnwick::read_regular_file(file, tarnwick::STATE_FILE_SIZE_LIMIT).error(),
              tarnwick::ReadRefusal::TooLarge);
    EXPECT_EQ(tarnwick::read_regular_file(dir, 4096).error(), tarnwick::ReadRefusal::Unreadable);
    EXPECT_EQ(tarnwick::read_regular_file(dir / "missing", 4096).error(), tarnwick::ReadRefusal::Unreadable);
}

TEST_F(PersistedFiles, SparseGigabyteStateFileIsRefusedReadingAtMostTheLimit) {
    const fs::path file = dir / tarnwick::STATE_FILE_NAME;
    sparse(file, off_t{1} << 30);
    const long long before = bytes_read();
    ASSERT_GE(before, 0) << "no /proc/self/io";
    EXPECT_EQ(stored_records(), 0u);
    // The count includes the reading of /proc/self/io itself.
    EXPECT_LE(bytes_read() - before, static_cast<long long>(tarnwick::STATE_FILE_SIZE_LIMIT) + 4096);
    EXPECT_EQ(fs::file_size(file), std::uintmax_t{1} << 30);
}

TEST_F(PersistedFiles, TheSizeTheSystemReportsIsNotTrusted) {
    // A /proc file reports no size at all, and has more: the size is not trusted.
    EXPECT_TRUE(tarnwick::read_file_bounded("/proc/self/status", 1 << 20).has_value());
    EXPECT_FALSE(tarnwick::read_file_bounded("/proc/self/status", 16).has_value());
    // Found too large while reading, not from the size: as large a refusal as any.
    EXPECT_EQ(tarnwick::read_regular_file("/proc/self/status", 16).error(), tarnwick::ReadRefusal::TooLarge);
}

struct Writer {
    const char* name;
    const char* file;
    std::function<void(const fs::path&)> save;
};

class SavedMode : public PersistedFiles, public ::testing::WithParamInterface<Writer> {};

TEST_P(SavedMode, PrivateFileStaysPrivateAndANewOneGetsTheDefault) {
    const fs::path file = dir / GetParam().file;
    const mode_t mask = ::umask(022);
    GetParam().save(file);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    GetParam().save(file);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    GetParam().save(file);
    ::umask(mask);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));
}

INSTANTIATE_TEST_SUITE_P(
    BothFiles, SavedMode,
    ::testing::Values(Writer{"theme", ".window-theme",
                             [](const fs::path& p) { tarnwick::write_theme_file(p, Theme::Dark); }},
                      Writer{"state", ".window-state.json",
                             [](const fs::path& p) { ASSERT_TRUE(tarnwick::write_file_atomically(p, "{}")); }}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PersistedFiles, ALinkInTheFilesPlaceIsReplacedByAFileWithTheTargetsMode) {
    const fs::path target = dir / "elsewhere";
    put(target, "light");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const fs::path file = dir / tarnwick::THEME_FILE_NAME;
    fs::create_symlink(target, file);
    tarnwick::write_theme_file(file, Theme::Dark);
    EXPECT_EQ(fs::symlink_status(file).type(), fs::file_type::regular);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    EXPECT_EQ(contents(target), "light");
}

} // namespace
