#include "shell/result.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace shell {

std::string Error::code_text() const {
    if (code == 0) return {};
    if (domain == ErrorDomain::HResult) {
        // Thirty-two bits however wide `long` is: a failure's top bit is set.
        char text[24];
        std::snprintf(text, sizeof text, "HRESULT 0x%08" PRIX32, static_cast<std::uint32_t>(code));
        return text;
    }
    return "code " + std::to_string(code);
}

Error error_from_code(std::string what, const std::error_code& code) {
    const ErrorDomain domain = code.category() == std::system_category()    ? system_category_domain()
                               : code.category() == std::generic_category() ? ErrorDomain::Errno
                                                                            : ErrorDomain::Plain;
    return Error{std::move(what) + ": " + code.message(), code.value(), domain};
}

std::string Error::describe() const {
    const std::string shown = code_text();
    if (shown.empty()) return message;
    return message + " (" + shown + ")";
}

} // namespace shell
