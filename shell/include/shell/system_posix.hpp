#pragma once

// What every POSIX file of the shell and the program shares: an owned file descriptor and the
// system's errors as an `Error`.

#include <cerrno>
#include <string>
#include <utility>

#include "shell/result.hpp"

namespace shell::posix {

class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    unique_fd(unique_fd&& other) noexcept : m_fd(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_fd() { reset(); }

    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1);
    // Closes now and says whether that worked (errno tells why not): a deferred write's failure
    // may only show here.
    [[nodiscard]] bool close();

private:
    int m_fd = -1;
};

// `what` with the system's description of `err`, and `err` as the code.
[[nodiscard]] Error errno_error(std::string what, int err = errno);

[[nodiscard]] inline std::unexpected<Error> fail_errno(std::string what, int err = errno) {
    return std::unexpected(errno_error(std::move(what), err));
}

} // namespace shell::posix
