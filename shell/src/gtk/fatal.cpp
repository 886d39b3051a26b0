#include <unistd.h>

#include <string>

#include "shell/app.hpp"

namespace shell {

void fatal(std::string_view message) {
    std::string line(message);
    line += '\n';
    // One write, no stdio buffers: nothing else runs after it.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::_exit(7);
}

} // namespace shell
