// The theme file's text comes from disk, where anything may have been written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/window/theme_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    shell::Theme theme = tarnwick::parse_theme_text(text);
    // Dark needs the word itself somewhere inside.
    if (theme == shell::Theme::Dark && text.find("dark") == std::string_view::npos) __builtin_trap();
    return 0;
}
