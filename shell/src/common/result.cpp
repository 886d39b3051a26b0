#include "shell/result.hpp"

#include <cstring>

namespace shell {

std::string Error::describe() const {
    if (code == 0) return message;
    return message + " (code " + std::to_string(code) + ")";
}

Error Error::from_errno(std::string what, int err) {
    return Error{std::move(what) + ": " + std::strerror(err), err};
}

} // namespace shell
