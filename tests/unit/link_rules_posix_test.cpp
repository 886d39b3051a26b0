#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "scratch_dir.hpp"
#include "src/window/link_rules.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int LEAK_PROBE_FD = 57;

// Puts a fake xdg-open first on PATH. It records, one line per start: its argument count, its
// arguments, and whether it inherited a descriptor that the test left open without close-on-exec.
class FakeBrowser : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "bin");
        record = dir / "record";
        std::ofstream(dir / "bin" / "xdg-open")
            << "#!/bin/sh\n"
               "leak=no\n"
               "[ -e /proc/$$/fd/"
            << LEAK_PROBE_FD
            << " ] && leak=yes\n"
               "printf '%s %s|%s|%s\\n' \"$$\" \"$#\" \"$*\" \"$leak\" >> \"$TARNWICK_TEST_RECORD\"\n";
        fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);

        const char* path = std::getenv("PATH");
        saved_path = path ? path : "";
        ::setenv("PATH", ((dir / "bin").string() + ":" + saved_path).c_str(), 1);
        ::setenv("TARNWICK_TEST_RECORD", record.c_str(), 1);

        int fd = ::open("/dev/null", O_RDONLY); // deliberately inheritable
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::dup2(fd, LEAK_PROBE_FD), LEAK_PROBE_FD);
        ::close(fd);
    }
    void TearDown() override {
        ::close(LEAK_PROBE_FD);
        ::setenv("PATH", saved_path.c_str(), 1);
        ::unsetenv("TARNWICK_TEST_RECORD");
    }

    // What each launch saw, without its process id.
    std::vector<std::string> records() const {
        std::vector<std::string> lines;
        for (const auto& [pid, line] : raw_records()) lines.push_back(line);
        return lines;
    }

    std::vector<std::pair<int, std::string>> raw_records() const {
        std::ifstream in(record);
        std::vector<std::pair<int, std::string>> lines;
        for (std::string line; std::getline(in, line);) {
            auto space = line.find(' ');
            lines.emplace_back(std::stoi(line.substr(0, space)), line.substr(space + 1));
        }
        return lines;
    }

    // Polls until every recorded launch has ended or stays as a zombie of ours.
    void wait_until_launches_end() const {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        for (const auto& [pid, line] : raw_records()) {
            while (std::chrono::steady_clock::now() < deadline) {
                std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
                std::string stat;
                if (!std::getline(in, stat)) break; // gone
                auto close_paren = stat.rfind(')');
                if (close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] == 'Z')
                    break;
                std::this_thread::sleep_for(10ms);
            }
        }
    }

    // Polls until `count` launches have recorded themselves, with a generous time-out.
    std::vector<std::string> wait_for_records(std::size_t count) const {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (records().size() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        return records();
    }

    tarnwick::test::ScratchDir scratch{"tarnwick-links-"};
    fs::path dir = scratch.path();
    fs::path record;
    std::string saved_path;
};

// Children of this process that have ended but were never reaped.
std::vector<int> zombie_children() {
    std::vector<int> zombies;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        auto close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        std::istringstream rest(stat.substr(close_paren + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state == 'Z') zombies.push_back(std::stoi(name));
    }
    return zombies;
}

TEST_F(FakeBrowser, WebAddressesGoToTheBrowserNormalised) {
    auto answer = tarnwick::handle_new_window(shell::Url::parse("HTTP://EXAMPLE.TEST").value(), {});
    EXPECT_EQ(answer, shell::NewWindowAnswer::Deny);
    EXPECT_EQ(wait_for_records(1), (std::vector<std::string>{"1|http://example.test/|no"}));

    answer = tarnwick::handle_new_window(shell::Url::parse("https://example.test/a b?q=1 2#frag ment").value(), {});
    EXPECT_EQ(answer, shell::NewWindowAnswer::Deny);
    auto lines = wait_for_records(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "1|https://example.test/a%20b?q=1%202#frag%20ment|no");
}

TEST_F(FakeBrowser, OtherAddressesAreDeniedAndStartNothing) {
    for (const char* address : {"about:blank", "mailto:someone@example.test", "data:text/html,hi", "file:///etc/passwd",
                                "ws://127.0.0.1/", "blob:http://127.0.0.1:47300/1b2c"}) {
        EXPECT_EQ(tarnwick::handle_new_window(shell::Url::parse(address).value(), {}), shell::NewWindowAnswer::Deny);
    }
    tarnwick::open_in_default_browser("file:///etc/passwd");
    tarnwick::open_in_default_browser("--version");
    tarnwick::open_in_default_browser("not an address");
    // A marker launch: everything started before it would have recorded by the time it has.
    tarnwick::open_in_default_browser("https://marker.test/");
    EXPECT_EQ(wait_for_records(1), (std::vector<std::string>{"1|https://marker.test/|no"}));
}

// The launches' reaper works on a thread of its own: a launcher that just ended is reaped soon after.
bool no_zombie_children_soon() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!zombie_children().empty()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

TEST_F(FakeBrowser, TwoQuickRequestsStartTwoLaunchesAndLeaveNoZombie) {
    tarnwick::open_in_default_browser("https://one.test/");
    tarnwick::open_in_default_browser("https://two.test/");
    auto lines = wait_for_records(2);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"1|https://one.test/|no", "1|https://two.test/|no"}));
    wait_until_launches_end();
    EXPECT_TRUE(no_zombie_children_soon());
}

// A launcher that outlives many others (a browser that xdg-open runs in the foreground) holds
// none of them up, and each is reaped when it ends.
TEST_F(FakeBrowser, ALongLaunchHoldsUpNeitherTheOthersNorTheirReaping) {
    std::ofstream(dir / "bin" / "xdg-open", std::ios::app) << "[ \"$1\" = https://long.test/ ] && exec sleep 30\n";
    tarnwick::open_in_default_browser("https://long.test/");
    for (const char* address : {"https://a.test/", "https://b.test/", "https://c.test/"})
        tarnwick::open_in_default_browser(address);
    auto lines = wait_for_records(4);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"1|https://a.test/|no", "1|https://b.test/|no", "1|https://c.test/|no",
                                               "1|https://long.test/|no"}));
    int long_pid = 0;
    std::vector<int> short_pids;
    for (const auto& [pid, line] : raw_records()) {
        if (line == "1|https://long.test/|no") long_pid = pid;
        else short_pids.push_back(pid);
    }
    ASSERT_NE(long_pid, 0);
    // The short ones end and are reaped while the long one still runs.
    auto reaped = [](int pid) { return !fs::exists("/proc/" + std::to_string(pid)); };
    auto all_short_reaped = [&] { return std::all_of(short_pids.begin(), short_pids.end(), reaped); };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!all_short_reaped() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(all_short_reaped());
    EXPECT_FALSE(reaped(long_pid));
    ::kill(long_pid, SIGKILL);
    EXPECT_TRUE(no_zombie_children_soon());
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!reaped(long_pid) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(reaped(long_pid));
}

TEST_F(FakeBrowser, MissingLauncherIsSilent) {
    ::setenv("PATH", (dir / "empty").c_str(), 1);
    tarnwick::open_in_default_browser("https://example.test/");
    EXPECT_TRUE(no_zombie_children_soon());
}

} // namespace
