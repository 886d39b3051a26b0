#include "src/session/atomic_file.hpp"

#include <algorithm>
#include <random>
#include <system_error>

namespace tarnwick {

shell::Result<void> create_parent_directories(const std::filesystem::path& target) {
    const auto directory = target.parent_path();
    if (directory.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (!ec) return {};
    const std::u8string name = directory.u8string();
    return shell::fail(shell::error_from_code("cannot create " + std::string(name.begin(), name.end()), ec));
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

std::filesystem::path temporary_name_for(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string suffix(12, '0');
    for (auto& c : suffix) c = DIGITS[generator() % 16];
    std::filesystem::path name = target;
    name += ".tmp-" + suffix;
    return name;
}

std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit) {
    auto text = read_regular_file(path, limit);
    if (!text) return std::nullopt;
    return std::move(*text);
}

BoundedRead read_to_end(std::size_t size_hint, std::size_t limit, const ReadSome& read_some) {
    std::string text(std::min(size_hint, limit) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > limit) break;
            text.resize(std::min(limit + 1, text.size() * 2));
        }
        const std::optional<std::size_t> n = read_some(text.data() + got, text.size() - got);
        if (!n) return std::unexpected(ReadRefusal::Unreadable);
        if (*n == 0) break;
        got += *n;
    }
    if (got > limit) return std::unexpected(ReadRefusal::TooLarge);
    text.resize(got);
    return text;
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
        std::filesystem::remove(it->path(), ignored); // best effort: a leftover costs only space
    }
}

} // namespace tarnwick
