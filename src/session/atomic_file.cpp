#include "src/session/atomic_file.hpp"

#include <algorithm>
#include <system_error>

namespace tarnwick {

shell::Result<void> create_parent_directories(const std::filesystem::path& target) {
    const auto directory = target.parent_path();
    if (directory.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (!ec) return {};
    const std::u8string name = directory.u8string();
    return shell::fail("cannot create " + std::string(name.begin(), name.end()) + ": " + ec.message(), ec.value());
}

bool is_temporary_for(const std::filesystem::path& target, const std::filesystem::path& candidate) {
    // Native strings: no conversion that could fail on a name the system's code page lacks.
    using String = std::filesystem::path::string_type;
    const String prefix = target.filename().native() + std::filesystem::path(".tmp-").native();
    const String name = candidate.filename().native();
    if (name.size() != prefix.size() + 12 || !name.starts_with(prefix)) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](auto c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_stale_temporaries(const std::filesystem::path& target) {
    const auto directory = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (!is_temporary_for(target, it->path())) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        std::error_code ignored;
        std::filesystem::remove(it->path(), ignored);  // best effort: a leftover costs only space
    }
}

} // namespace tarnwick
