#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "gtk/directories.hpp"
#include "scratch_dir.hpp"

namespace {

// The environment the folders are read from, one case at a time.
std::map<std::string, std::string> g_environment;

const char* fake_environment(const char* name) {
    const auto found = g_environment.find(name);
    return found == g_environment.end() ? nullptr : found->second.c_str();
}

struct FolderCase {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* config; // null: unknown
    const char* runtime; // null: unknown
};

class UserFolders : public testing::TestWithParam<FolderCase> {};

TEST_P(UserFolders, FollowTheBaseDirectoryRules) {
    const FolderCase& c = GetParam();
    g_environment = c.environment;
    const auto config = shell::gtk::user_config_dir("com.example.app", fake_environment);
    // Every runtime folder named passes the owner and mode check here; the check has its own test.
    const auto runtime =
        shell::gtk::user_runtime_dir(fake_environment, [](const std::filesystem::path&) { return true; });
    if (c.config) {
        ASSERT_TRUE(config.has_value()) << c.what;
        EXPECT_EQ(config->string(), c.config) << c.what;
    } else {
        EXPECT_FALSE(config.has_value()) << c.what;
    }
    if (c.runtime) {
        ASSERT_TRUE(runtime.has_value()) << c.what;
        EXPECT_EQ(runtime->string(), c.runtime) << c.what;
    } else {
        EXPECT_FALSE(runtime.has_value()) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Environment, UserFolders,
    testing::Values(
        FolderCase{"the variables, with session and display",
                   {{"HOME", "/home/u"},
                    {"XDG_CONFIG_HOME", "/cfg"},
                    {"XDG_RUNTIME_DIR", "/run/user/1"},
                    {"XDG_SESSION_ID", "3"},
                    {"DISPLAY", ":1.0"}},
                   "/cfg/com.example.app",
                   "/run/user/1/session-3.display-:1"},
        FolderCase{"Wayland's display before X's",
                   {{"HOME", "/home/u"},
                    {"XDG_RUNTIME_DIR", "/run/user/1"},
                    {"WAYLAND_DISPLAY", "wayland-0"},
                    {"DISPLAY", ":0"}},
                   "/home/u/.config/com.example.app",
                   "/run/user/1/display-wayland-0"},
        FolderCase{"unset and empty variables fall back to the home folder",
                   {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_RUNTIME_DIR", ""}},
                   "/home/u/.config/com.example.app",
                   "/home/u/.cache"},
        FolderCase{
            "relative paths are ignored",
            {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_RUNTIME_DIR", "run"}, {"XDG_CACHE_HOME", "cache"}},
            "/home/u/.config/com.example.app",
            "/home/u/.cache"},
        FolderCase{"no runtime folder: the cache folder",
                   {{"HOME", "/home/u"}, {"XDG_CACHE_HOME", "/var/cache/u"}, {"DISPLAY", ":0"}},
                   "/home/u/.config/com.example.app",
                   "/var/cache/u/display-:0"},
        FolderCase{"a relative home is no home", {{"HOME", "home/u"}}, nullptr, nullptr}),
    [](const testing::TestParamInfo<FolderCase>& tested) { return "case_" + std::to_string(tested.index); });

TEST(UserFolders, WithoutHomeTheUserDatabaseAnswers) {
    g_environment = {};
    const auto config = shell::gtk::user_config_dir("com.example.app", fake_environment);
    ASSERT_TRUE(config.has_value());
    EXPECT_TRUE(config->is_absolute());
    EXPECT_EQ(config->filename(), "com.example.app");
    EXPECT_EQ(config->parent_path().filename(), ".config");
}

// The runtime folder is used only where the rules allow: this user's, mode 0700, and a link
// counts as the folder it leads to. Anything else falls back to the cache folder.
TEST(UserFolders, RuntimeFolderOfAnotherUserOrModeFallsBackToTheCacheFolder) {
    namespace fs = std::filesystem;
    tarnwick::test::ScratchDir scratch{"tarnwick-runtime-"};
    const fs::path own = scratch.path() / "own", open = scratch.path() / "open", foreign = scratch.path() / "foreign";
    for (const auto& [dir, mode] : {std::pair{own, 0700}, {open, 0755}, {foreign, 0700}}) {
        fs::create_directory(dir);
        ASSERT_EQ(::chmod(dir.c_str(), static_cast<mode_t>(mode)), 0);
    }
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    fs::create_directory_symlink(own, scratch.path() / "to-own");
    fs::create_directory_symlink(foreign, scratch.path() / "to-foreign");

    const std::string cache = (scratch.path() / "cache").string();
    const struct {
        fs::path runtime;
        bool used;
    } cases[] = {{own, true},      {scratch.path() / "to-own", true},
                 {open, false},    {scratch.path() / "missing", false},
                 {foreign, !root}, {scratch.path() / "to-foreign", !root}};
    for (const auto& c : cases) {
        g_environment = {
            {"HOME", "/home/u"}, {"XDG_CACHE_HOME", cache}, {"XDG_RUNTIME_DIR", c.runtime.string()}, {"DISPLAY", ":5"}};
        const auto runtime = shell::gtk::user_runtime_dir(fake_environment);
        ASSERT_TRUE(runtime.has_value());
        EXPECT_EQ(*runtime, (c.used ? c.runtime : fs::path(cache)) / "display-:5") << c.runtime;
    }
}

} // namespace
