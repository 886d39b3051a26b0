#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "shell/result.hpp"

namespace tarnwick {

// Why a persisted file was not read. A file refused for its size may be valid, and is not ours to
// overwrite; anything else unreadable is.
enum class ReadRefusal { Unreadable, TooLarge };
using BoundedRead = std::expected<std::string, ReadRefusal>;

// Reads a persisted file whole if what stands at `path` is a regular file (a link to one
// counts) of at most `limit` bytes. Anything else is refused and is left alone: missing, a
// directory, a pipe or a device, or a read that fails (Unreadable), or a larger file (TooLarge).
// Never blocks on what it finds and never throws.
[[nodiscard]] BoundedRead read_regular_file(const std::filesystem::path& path, std::size_t limit);
// The same, for callers to whom any refusal is the same.
[[nodiscard]] std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit);

// Replaces the file at `target` with `bytes` in one step, creating missing parent
// directories first. The content goes to a fresh temporary file beside the target (with the
// existing file's permissions), is flushed to the disk and then moved over the target, so a
// reader sees either the old file or the whole new one. On failure the old file is untouched and no temporary is left.
[[nodiscard]] shell::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Creates the parent directories of `target` that are missing.
[[nodiscard]] shell::Result<void> create_parent_directories(const std::filesystem::path& target);

// The name of a temporary file for `target`: the target's name, ".tmp-" and twelve hex digits.
[[nodiscard]] bool is_temporary_for(const std::filesystem::path& target, const std::filesystem::path& candidate);
// A new such name, with random digits.
[[nodiscard]] std::filesystem::path temporary_name_for(const std::filesystem::path& target);

// Reads into `buffer` at most `size` bytes: how many, 0 at the end, nullopt when the read failed.
using ReadSome = std::function<std::optional<std::size_t>(char* buffer, std::size_t size)>;
// The system readers' common part: reads to the end, starting from the size the system reported,
// which is only a hint (a file may grow; a /proc file reports 0), and never more than one byte past
// `limit`. Refused for more than `limit` bytes or a failed read.
[[nodiscard]] BoundedRead read_to_end(std::size_t size_hint, std::size_t limit, const ReadSome& read_some);

// Removes the temporaries that writers killed before their rename left beside `target`. Called
// after a successful replace; one process writes the file at a time, so none is still in use.
void remove_stale_temporaries(const std::filesystem::path& target);

// A temporary file that is removed when it goes out of scope, unless released (the rename took it).
class TemporaryName {
public:
    explicit TemporaryName(std::filesystem::path path) : m_path(std::move(path)) {}
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;
    ~TemporaryName() {
        std::error_code ignored;
        if (m_armed) std::filesystem::remove(m_path, ignored);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    void release() { m_armed = false; }

private:
    std::filesystem::path m_path;
    bool m_armed = true;
};

} // namespace tarnwick
