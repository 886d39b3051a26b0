#include "src/session/atomic_file.hpp"

#include <algorithm>
#include <optional>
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

shell::Result<void> write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return fail_last_error("WriteFile");
        bytes.remove_prefix(written);
    }
    return {};
}

// Scanners, indexers and sync tools open files for a moment, and a replace that meets such a holder
// fails with a sharing or access error (under Wine even when the holder shares deletion). It is tried
// again for about a second; a holder that keeps the file longer makes the save fail as any other error.
constexpr int REPLACE_ATTEMPTS = 11;
constexpr DWORD REPLACE_PAUSE_MS = 100;

// A directory or a read-only file in the target's place refuses the replace for good.
bool may_be_held_by_another(DWORD error, const std::filesystem::path& target) {
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED && error != ERROR_LOCK_VIOLATION) return false;
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ||
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// The attributes a user may have given the file that a fresh one would lack. Read-only is not one:
// such a target refuses the replace, as it refuses any other write.
constexpr DWORD CARRIED_ATTRIBUTES =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Gives the replacement the existing file's attributes, as the POSIX side gives it the mode. Best
// effort: a save is worth more than a hidden flag.
void carry_attributes(const std::filesystem::path& target, HANDLE replacement) {
    const DWORD existing = ::GetFileAttributesW(target.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
    FILE_BASIC_INFO info{}; // times of zero stay as they are
    info.FileAttributes = existing & CARRIED_ATTRIBUTES;
    if (info.FileAttributes != 0) (void)::SetFileInformationByHandle(replacement, FileBasicInfo, &info, sizeof info);
}

// MoveFileExW rather than ReplaceFileW: only the move promises that the new name is on the disk when
// it returns (ReplaceFileW has no working write-through), and ReplaceFileW can fail half-way with the
// old file gone and the new one still under its temporary name.
bool replace_with_retries(const std::filesystem::path& replacement, const std::filesystem::path& target) {
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(replacement.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = ::GetLastError();
        if (attempt == REPLACE_ATTEMPTS || !may_be_held_by_another(error, target)) {
            ::SetLastError(error);
            return false;
        }
        ::Sleep(REPLACE_PAUSE_MS);
    }
}

} // namespace

BoundedRead read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    // A link or other reparse point is followed; what the handle then names must be a file on
    // a disk, not a directory (which does not open without backup semantics), pipe or device.
    const unique_file file{::CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK) return std::unexpected(ReadRefusal::Unreadable);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::unexpected(ReadRefusal::Unreadable);
    const ULONGLONG size = (ULONGLONG{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > limit) return std::unexpected(ReadRefusal::TooLarge);

    return read_to_end(static_cast<std::size_t>(size), limit,
                       [&](char* buffer, std::size_t want) -> std::optional<std::size_t> {
                           DWORD n = 0;
                           if (!::ReadFile(file.get(), buffer,
                                           static_cast<DWORD>(std::min<std::size_t>(want, 0x40000000)), &n, nullptr))
                               return std::nullopt;
                           return n;
                       });
}

shell::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    if (auto created = create_parent_directories(target); !created) return created;

    unique_file file;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = temporary_name_for(target);
        file = unique_file(
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file) return fail_last_error("cannot create a temporary file beside " + utf8(target));

    TemporaryName name{temporary};
    carry_attributes(target, file.get());
    if (auto written = write_all(file.get(), bytes); !written) return written;
    if (!::FlushFileBuffers(file.get())) return fail_last_error("FlushFileBuffers");
    if (!file.close()) return fail_last_error("CloseHandle");
    if (!replace_with_retries(name.path(), target)) return fail_last_error("cannot replace " + utf8(target));
    name.release();
    remove_stale_temporaries(target);
    return {};
}

} // namespace tarnwick
