#include "src/session/atomic_file.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include <windows.h>

#include "shell/system_win32.hpp"

namespace tarnwick {
namespace {

using shell::win32::fail_last_error;
using shell::win32::unique_file;

// Paths in messages as UTF-8, whatever the ANSI code page.
std::string utf8(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return {text.begin(), text.end()};
}

std::wstring random_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr wchar_t DIGITS[] = L"0123456789abcdef";
    std::wstring suffix(12, L'0');
    for (auto& c : suffix) c = DIGITS[generator() % 16];
    return suffix;
}

shell::Result<void> write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail_last_error("WriteFile");
        bytes.remove_prefix(written);
    }
    return {};
}

} // namespace

std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit) {
    // A link or other reparse point is followed; what the handle then names must be a file on
    // a disk, not a directory (which does not open without backup semantics), pipe or device.
    const unique_file file{::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    const ULONGLONG size = (ULONGLONG{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > limit) return std::nullopt;

    // Read to the end, never more than one byte past the limit: the size is only a hint.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > limit) break;
            text.resize(std::min(limit + 1, text.size() * 2));
        }
        const std::size_t want = std::min<std::size_t>(text.size() - got, 0x40000000);
        DWORD n = 0;
        if (!::ReadFile(file.get(), text.data() + got, static_cast<DWORD>(want), &n, nullptr)) return std::nullopt;
        if (n == 0) break;
        got += n;
    }
    if (got > limit) return std::nullopt;
    text.resize(got);
    return text;
}

shell::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    if (auto created = create_parent_directories(target); !created) return created;

    unique_file file;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = target;
        temporary += L".tmp-" + random_suffix();
        file = unique_file(
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file) return fail_last_error("cannot create a temporary file beside " + utf8(target));

    TemporaryName name{temporary};
    if (auto written = write_all(file.get(), bytes); !written) return written;
    if (!::FlushFileBuffers(file.get())) return fail_last_error("FlushFileBuffers");
    if (!file.close()) return fail_last_error("CloseHandle");
    if (!::MoveFileExW(name.path().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return fail_last_error("cannot replace " + utf8(target));
    name.release();
    remove_stale_temporaries(target);
    return {};
}

} // namespace tarnwick
