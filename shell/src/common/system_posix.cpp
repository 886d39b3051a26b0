#include "shell/system_posix.hpp"

#include <unistd.h>

#include <system_error>

namespace shell {

ErrorDomain system_category_domain() { return ErrorDomain::Errno; }

namespace posix {

bool CloseFdRelease::operator()(int fd) const { return ::close(fd) == 0; }

Error errno_error(std::string what, int err) {
    return Error{std::move(what) + ": " + std::generic_category().message(err), err, ErrorDomain::Errno};
}

} // namespace posix
} // namespace shell
