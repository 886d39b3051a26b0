#pragma once

// What every POSIX file of the shell and the program shares: an owned file descriptor and the
// system's errors as an `Error`.

#include <cerrno>
#include <string>

#include "shell/result.hpp"
#include "shell/unique_handle.hpp"

namespace shell::posix {

// close(); on failure errno tells why.
struct CloseFdRelease {
    bool operator()(int fd) const;
};
struct no_fd {
    static int value() { return -1; }
};
using unique_fd = unique_handle<int, CloseFdRelease, no_fd>;

// `what` with the system's description of `err`, and `err` as an errno code.
[[nodiscard]] Error errno_error(std::string what, int err = errno);

[[nodiscard]] inline std::unexpected<Error> fail_errno(std::string what, int err = errno) {
    return std::unexpected(errno_error(std::move(what), err));
}

} // namespace shell::posix
