#include "src/session/atomic_file.hpp"

#include <cstdint>
#include <random>
#include <string>

#include <windows.h>

namespace tarnwick {
namespace {

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
    }
    [[nodiscard]] HANDLE get() const { return m_handle; }
    // Closes now and reports the result, which matters for the data just written.
    [[nodiscard]] bool close_now() {
        BOOL ok = ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok != FALSE;
    }

    void close_quietly() {
        if (m_handle != INVALID_HANDLE_VALUE) ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

std::string display(const std::filesystem::path& path) {
    auto text = path.u8string();
    return {text.begin(), text.end()};
}

shell::Error last_error(const std::string& what) {
    DWORD code = ::GetLastError();
    return shell::Error{what + ": error " + std::to_string(code), static_cast<long>(code)};
}

std::wstring random_suffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}() ^ static_cast<std::uint64_t>(::GetCurrentProcessId())};
    static constexpr wchar_t DIGITS[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring out;
    for (int i = 0; i < 10; ++i) out.push_back(DIGITS[engine() % 36]);
    return out;
}

shell::Result<void> fill_and_close(FileHandle& file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = bytes.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file.get(), bytes.data(), chunk, &written, nullptr)) return std::unexpected(last_error("write failed"));
        bytes.remove_prefix(written);
    }
    if (!::FlushFileBuffers(file.get())) return std::unexpected(last_error("flush failed"));
    if (!file.close_now()) return std::unexpected(last_error("close failed"));
    return {};
}

} // namespace

shell::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path;
        temp += L".tmp-" + random_suffix();
        handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return std::unexpected(last_error("cannot create " + display(temp)));
    }
    if (handle == INVALID_HANDLE_VALUE) return shell::fail("cannot find a free temporary name next to " + display(path));
    FileHandle file(handle);

    auto filled = fill_and_close(file, bytes);
    if (filled && !::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        filled = std::unexpected(last_error("cannot replace " + display(path)));
    if (!filled) {
        file.close_quietly();
        ::DeleteFileW(temp.c_str());
    }
    return filled;
}

} // namespace tarnwick
