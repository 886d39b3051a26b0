#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace tarnwick::test {

// A path of the build machine as this process sees it under Wine (drive Z: is the root).
inline std::wstring windows_path(const std::string& unix_path) {
    std::wstring path = L"Z:";
    for (char c : unix_path) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return path;
}

inline std::vector<std::uint8_t> read_file(const std::string& unix_path) {
    std::ifstream in(std::filesystem::path(windows_path(unix_path)), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct HandleClose {
    void operator()(HANDLE h) const noexcept { CloseHandle(h); }
};
using unique_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleClose>;

struct ModuleFree {
    void operator()(HMODULE m) const noexcept { FreeLibrary(m); }
};
using unique_module = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

} // namespace tarnwick::test
