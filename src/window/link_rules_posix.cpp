#include "src/window/link_rules.hpp"

#include <cerrno>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnwick {

// xdg-open stands in for the Windows launch command. It is not waited for, yet must not stay a
// zombie: a short-lived intermediate starts it and exits at once, so the launcher is adopted by
// the system and our only child is reaped here, right away. Everything the intermediate needs is
// prepared before the fork, because after it only the forking thread exists.
void launch_default_browser(const std::string& address) {
    char program[] = "xdg-open";
    std::string argument = address;
    char* argv[] = {program, argument.data(), nullptr};

    pid_t intermediate = ::fork();
    if (intermediate < 0) return;
    if (intermediate == 0) {
        // Only the standard streams go to the launcher, whatever else the process holds open.
        ::closefrom(3);
        pid_t launcher = 0;
        int rc = ::posix_spawnp(&launcher, program, nullptr, nullptr, argv, environ);
        ::_exit(rc == 0 ? 0 : 127);
    }
    while (::waitpid(intermediate, nullptr, 0) < 0 && errno == EINTR) {}
}

} // namespace tarnwick
