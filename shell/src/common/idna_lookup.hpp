#pragma once

// Lookups into the generated tables, shared by the domain processing and normalisation.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace shell::idna_detail {

// Index of the run holding `cp` in `keys`, whose entries hold a run's first code point above
// `shift` bits of value; the first run starts at 0.
inline std::size_t run_of(const std::uint32_t* keys, std::size_t size, char32_t cp, unsigned shift) {
    const std::uint32_t probe = (static_cast<std::uint32_t>(cp) << shift) | ((std::uint32_t{1} << shift) - 1);
    return static_cast<std::size_t>(std::upper_bound(keys, keys + size, probe) - keys) - 1;
}

[[nodiscard]] unsigned combining_class(char32_t cp);

} // namespace shell::idna_detail
