#pragma once

#include <expected>
#include <string>
#include <utility>

namespace shell {

// An error as it crosses a boundary of the shell: a description and, where the
// system produced it, the system's own code.
struct Error {
    std::string message;
    long code = 0;

    [[nodiscard]] std::string describe() const;
};

template <class T = void>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message, long code = 0) {
    return std::unexpected(Error{std::move(message), code});
}

} // namespace shell
