#include "shell/system_posix.hpp"

#include <unistd.h>

#include <system_error>

namespace shell::posix {

void unique_fd::reset(int fd) {
    if (const int old = std::exchange(m_fd, fd); old >= 0) (void)::close(old);
}

bool unique_fd::close() {
    const int old = release();
    return old < 0 || ::close(old) == 0;
}

Error errno_error(std::string what, int err) {
    return Error{std::move(what) + ": " + std::generic_category().message(err), err};
}

} // namespace shell::posix
