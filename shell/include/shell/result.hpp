#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <utility>

namespace shell {

// Whose code an error carries (Plain: none), which says how a report shows it.
enum class ErrorDomain { Plain, Errno, Win32, HResult };

// An error as it crosses a boundary of the shell: a description and, where the system produced it,
// the system's own code and whose code it is. The description holds the system's words for the
// code already (the system files add them: `posix::errno_error`, `win32::last_error`, …); the code
// itself is shown by `describe` alone.
struct Error {
    std::string message;
    long code = 0;
    ErrorDomain domain = ErrorDomain::Plain;

    // The code as a report shows it ("code 2", "HRESULT 0x80070005"); empty without one.
    [[nodiscard]] std::string code_text() const;
    // The message, then the code in parentheses.
    [[nodiscard]] std::string describe() const;
};

template <class T = void>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error{std::move(message), 0, ErrorDomain::Plain});
}

[[nodiscard]] inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// `what` with the words of `code`; the code's domain is its category's: the generic category's are
// errno values, the system category's the system's own (errno on POSIX, Win32 errors on Windows).
[[nodiscard]] Error error_from_code(std::string what, const std::error_code& code);
// Whose codes the system category holds on this system.
[[nodiscard]] ErrorDomain system_category_domain();

// A failed result's error, carried up to a caller whose result holds another value:
// `if (!view) return error_of(view);`.
template <class T>
[[nodiscard]] std::unexpected<Error> error_of(const Result<T>& failed) {
    return std::unexpected(failed.error());
}
template <class T>
[[nodiscard]] std::unexpected<Error> error_of(Result<T>&& failed) {
    return std::unexpected(std::move(failed).error());
}

} // namespace shell
