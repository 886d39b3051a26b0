#include <unistd.h>

#include <string>

#include "shell/app.hpp"

namespace shell {

void fatal(std::string_view message) {
    std::string line(message);
    line += '\n';
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // At once: no exit handlers, no destructors, no file writes after this.
    ::_exit(7);
}

} // namespace shell
