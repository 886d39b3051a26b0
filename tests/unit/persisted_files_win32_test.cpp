// The Windows reader: only a file on a disk is read, through a link if it leads to one.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "scratch_dir.hpp"
#include "src/session/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;

class PersistedFilesWin32 : public ::testing::Test {
protected:
    static void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
        return found;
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

// Another program with the file open, as a scanner or indexer has it for a moment.
class Holder {
public:
    Holder(const fs::path& path, DWORD share)
        : m_file(::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        if (m_releaser.joinable()) m_releaser.join();
        release();
    }
    [[nodiscard]] bool holds() const { return m_file != INVALID_HANDLE_VALUE; }
    void release_after(std::chrono::milliseconds delay) {
        m_releaser = std::thread([this, delay] {
            std::this_thread::sleep_for(delay);
            release();
        });
    }

private:
    void release() {
        if (m_file != INVALID_HANDLE_VALUE) ::CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    HANDLE m_file;
    std::thread m_releaser;
};

constexpr std::pair<const char*, DWORD> SHARE_MODES[] = {
    {"read", FILE_SHARE_READ},
    {"read-write-delete", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

TEST_F(PersistedFilesWin32, AReplaceThatMeetsAHolderLandsOnceItLetsGo) {
    const fs::path file = dir / ".window-state.json";
    for (const auto& [share, mode] : SHARE_MODES) {
        put(file, "old");
        Holder holder(file, mode);
        ASSERT_TRUE(holder.holds()) << share;
        holder.release_after(std::chrono::milliseconds(300));
        EXPECT_TRUE(tarnwick::write_file_atomically(file, "new")) << share;
        EXPECT_EQ(contents(file), "new") << share;
        EXPECT_EQ(names(), std::set<std::string>{".window-state.json"}) << share;
    }
}

TEST_F(PersistedFilesWin32, AHolderThatNeverLetsGoFailsTheSaveAndLeavesTheOldFile) {
    const fs::path file = dir / ".window-state.json";
    put(file, "old");
    Holder holder(file, FILE_SHARE_READ);
    ASSERT_TRUE(holder.holds());
    EXPECT_FALSE(tarnwick::write_file_atomically(file, "new"));
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(names(), std::set<std::string>{".window-state.json"});
}

TEST_F(PersistedFilesWin32, TheReplacementKeepsTheFilesAttributes) {
    const fs::path file = dir / ".window-state.json";
    put(file, "old");
    // As many of these as the file system keeps: Wine keeps no not-indexed flag.
    constexpr DWORD GIVEN = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), GIVEN));
    const DWORD before = ::GetFileAttributesW(file.c_str()) & GIVEN;
    ASSERT_TRUE(before & FILE_ATTRIBUTE_HIDDEN) << std::hex << before;
    ASSERT_TRUE(tarnwick::write_file_atomically(file, "new"));
    EXPECT_EQ(contents(file), "new");
    EXPECT_EQ(::GetFileAttributesW(file.c_str()) & GIVEN, before);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace
