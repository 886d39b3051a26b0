#include "src/session/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "shell/system_posix.hpp"

namespace tarnwick {
namespace {

using shell::posix::fail_errno;
using shell::posix::unique_fd;

std::string random_suffix() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string suffix(12, '0');
    for (auto& c : suffix) c = DIGITS[generator() % 16];
    return suffix;
}

shell::Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_errno("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// The permission bits a replacement of `target` should carry: the existing file's (through a
// link, as the reader sees it), or none when there is no file, and the creation mode stands.
std::optional<mode_t> existing_permissions(const std::filesystem::path& target) {
    struct stat info{};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mode & 07777;
}

} // namespace

std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so a FIFO or a device at the path cannot hold the open; the check is on the
    // descriptor itself, so nothing can be swapped in between a look at the path and the read.
    const unique_fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!file.valid()) return std::nullopt;
    struct stat info{};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return std::nullopt;

    // The size is only a hint (a file may grow, a /proc file reports 0): read to the end, but
    // never more than one byte past the limit.
    std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (text.size() > limit) break;
            text.resize(std::min(limit + 1, text.size() * 2));
        }
        const ssize_t n = ::read(file.get(), text.data() + got, text.size() - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) return std::nullopt;
    text.resize(got);
    return text;
}

shell::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    if (auto created = create_parent_directories(target); !created) return created;

    unique_fd file;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temporary = target;
        temporary += ".tmp-" + random_suffix();
        file.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!file.valid() && errno != EEXIST) break;
    }
    if (!file.valid()) {
        const int err = errno;
        return fail_errno("cannot create a temporary file beside " + target.string(), err);
    }

    TemporaryName name{temporary};
    // A file the user made private stays private.
    if (const auto mode = existing_permissions(target); mode && ::fchmod(file.get(), *mode) != 0)
        return fail_errno("fchmod");
    if (auto written = write_all(file.get(), bytes); !written) return written;
    if (::fsync(file.get()) != 0) return fail_errno("fsync");
    if (!file.close()) return fail_errno("close");
    if (::rename(name.path().c_str(), target.c_str()) != 0) {
        const int err = errno;
        return fail_errno("cannot replace " + target.string(), err);
    }
    name.release();

    // Make the rename itself durable; the new content is already in place either way.
    const auto directory = target.parent_path();
    const unique_fd dir{::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.valid()) (void)::fsync(dir.get());
    remove_stale_temporaries(target);
    return {};
}

} // namespace tarnwick
