// The Windows reader: only a file on a disk is read, through a link if it leads to one.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "scratch_dir.hpp"
#include "src/session/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;

class PersistedFilesWin32 : public ::testing::Test {
protected:
    static void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A symbolic link made by the system itself, or false where this system will not make one.
    static bool link(const fs::path& link, const fs::path& target, bool directory) {
        const DWORD flags =
            (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
        return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0;
    }

    tarnwick::test::ScratchDir scratch{"tarnwick-persisted-"};
    fs::path dir = scratch.path();
};

TEST_F(PersistedFilesWin32, OnlyARegularFileWithinTheLimitIsRead) {
    put(dir / "word", "dark");
    EXPECT_EQ(tarnwick::read_file_bounded(dir / "word", 4), "dark");
    EXPECT_FALSE(tarnwick::read_file_bounded(dir / "word", 3));
    fs::create_directory(dir / "folder");
    EXPECT_FALSE(tarnwick::read_file_bounded(dir / "folder", 4096));
    EXPECT_FALSE(tarnwick::read_file_bounded(dir / "missing", 4096));
    EXPECT_FALSE(tarnwick::read_file_bounded(L"\\\\.\\NUL", 4096)); // a device
}

TEST_F(PersistedFilesWin32, ALinkIsReadOnlyWhenItLeadsToARegularFile) {
    put(dir / "word", "dark");
    fs::create_directory(dir / "folder");
    if (!link(dir / "to-file", L"word", false) || !link(dir / "to-folder", L"folder", true))
        GTEST_SKIP() << "no symbolic links here";
    EXPECT_FALSE(tarnwick::read_file_bounded(dir / "to-folder", 4096));
    // Wine makes links that it cannot open itself.
    if (!std::ifstream(dir / "to-file")) GTEST_SKIP() << "links are made here but not followed";
    EXPECT_EQ(tarnwick::read_file_bounded(dir / "to-file", 4096), "dark");
    fs::remove(dir / "word");
    EXPECT_FALSE(tarnwick::read_file_bounded(dir / "to-file", 4096)); // dangling
}

} // namespace
