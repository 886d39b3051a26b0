// The calling thread's time per default-browser launch, as the main thread pays it when a page asks
// for new windows in a loop. The process first touches `ballast` MiB, as a web engine's process holds
// hundreds of them: copying their page tables is what a fork costs. xdg-open is a stand-in that
// exits at once, first on PATH.
//
//   launch_bench [--launches N] [--ballast MIB]
//
// Prints, per way of launching, the median, 99th percentile and largest time per call in
// microseconds. "shell" is the program's own launch (tarnwick::open_in_default_browser); "fork+wait"
// is the launch it replaced: a fork whose child spawns xdg-open and exits, waited for by the caller.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/window/link_rules.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void fork_and_wait(const std::string& address) {
    char program[] = "xdg-open";
    std::string argument = address;
    char* argv[] = {program, argument.data(), nullptr};
    const pid_t intermediate = ::fork();
    if (intermediate < 0) return;
    if (intermediate == 0) {
        pid_t launcher = 0;
        ::_exit(::posix_spawnp(&launcher, program, nullptr, nullptr, argv, environ) == 0 ? 0 : 127);
    }
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {}
}

void report(const char* name, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double q) {
        return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
    };
    std::printf("%-10s %8zu %10.1f %10.1f %10.1f\n", name, micros.size(), at(0.5), at(0.99), micros.back());
}

std::vector<double> time_calls(int launches, const std::function<void(const std::string&)>& launch) {
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(launches));
    for (int i = 0; i < launches; ++i) {
        const std::string address = "https://127.0.0.1:47399/" + std::to_string(i);
        const auto start = Clock::now();
        launch(address);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return micros;
}

// Children of this process not yet reaped.
int children() {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::FILE* f = std::fopen((task.path() / "children").c_str(), "r");
        if (!f) continue;
        for (int pid = 0; std::fscanf(f, "%d", &pid) == 1;) ++count;
        std::fclose(f);
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    int launches = 500;
    std::size_t ballast_mib = 400;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--launches") == 0) launches = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--ballast") == 0) ballast_mib = std::strtoul(argv[i + 1], nullptr, 10);
    }
    if (launches < 1) return 2;

    const auto bin = std::filesystem::temp_directory_path() / ("launch-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink("/bin/true", bin / "xdg-open");
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    ::setenv("PATH", path.c_str(), 1);

    std::vector<char> ballast(ballast_mib << 20);
    for (std::size_t i = 0; i < ballast.size(); i += 4096) ballast[i] = 1;

    std::printf("%zu MiB touched; microseconds per launch on the calling thread\n", ballast_mib);
    std::printf("%-10s %8s %10s %10s %10s\n", "launch", "calls", "median", "p99", "max");
    report("shell", time_calls(launches, [](const std::string& a) { tarnwick::open_in_default_browser(a); }));
    // The shell's launches are reaped on their own thread; wait for them before the next way.
    for (int i = 0; i < 1000 && children() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    report("fork+wait", time_calls(launches, fork_and_wait));
    for (int i = 0; i < 1000 && children() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int left = children();
    if (left > 0) std::printf("%d launches left unreaped\n", left);
    std::filesystem::remove_all(bin);
    return left > 0 ? 1 : 0;
}
