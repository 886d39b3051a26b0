#include "shell/result.hpp"

namespace shell {

std::string Error::describe() const {
    if (code == 0) return message;
    return message + " (code " + std::to_string(code) + ")";
}

} // namespace shell
