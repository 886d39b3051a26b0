#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "scratch_dir.hpp"
#include "src/session/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;

class AtomicFile : public ::testing::Test {
protected:
    void touch(const std::string& name) { std::ofstream(m_dir / name) << "left over"; }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(m_dir)) found.insert(entry.path().filename().string());
        return found;
    }

    tarnwick::test::ScratchDir m_scratch{"tarnwick-atomic-"};
    fs::path m_dir = m_scratch.path();
};

TEST_F(AtomicFile, SuccessfulWriteRemovesOnlyTemporariesOfItsOwnNaming) {
    touch(".window-state.json.tmp-0123456789ab"); // a killed writer's
    touch(".window-state.json.tmp-fedcba987654"); // another one
    touch(".window-state.json.tmp-0123456789EF"); // not the writer's digits (names differ from
                                                  // the killed writer's even where case does not count)
    touch(".window-state.json.tmp-0123456789a"); // too short
    touch(".window-state.json.tmp-0123456789abc"); // too long
    touch("other.json.tmp-0123456789ab"); // another file's
    touch(".window-state.json.bak");
    fs::create_directory(m_dir / ".window-state.json.tmp-aaaaaaaaaaaa"); // not a file

    ASSERT_TRUE(tarnwick::write_file_atomically(m_dir / ".window-state.json", "{}"));

    EXPECT_EQ(names(), (std::set<std::string>{".window-state.json", ".window-state.json.tmp-0123456789EF",
                                              ".window-state.json.tmp-0123456789a",
                                              ".window-state.json.tmp-0123456789abc", "other.json.tmp-0123456789ab",
                                              ".window-state.json.bak", ".window-state.json.tmp-aaaaaaaaaaaa"}));
    std::ifstream in(m_dir / ".window-state.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");
}

TEST_F(AtomicFile, FailedWriteLeavesTheDirectoryAsItWas) {
    touch(".window-state.json.tmp-0123456789ab");
    fs::create_directory(m_dir / "target-is-a-directory");
    touch("target-is-a-directory/inside");

    EXPECT_FALSE(tarnwick::write_file_atomically(m_dir / "target-is-a-directory", "{}"));

    EXPECT_EQ(names(), (std::set<std::string>{".window-state.json.tmp-0123456789ab", "target-is-a-directory"}));
}

} // namespace
