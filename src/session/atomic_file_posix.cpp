#include "src/session/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "shell/system_posix.hpp"

namespace tarnwick {
namespace {

using shell::posix::fail_errno;
using shell::posix::unique_fd;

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
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mode & 07777;
}

} // namespace

BoundedRead read_regular_file(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so a FIFO or a device at the path cannot hold the open; the check is on the
    // descriptor itself, so nothing can be swapped in between a look at the path and the read.
    const unique_fd file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!file) return std::unexpected(ReadRefusal::Unreadable);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return std::unexpected(ReadRefusal::Unreadable);
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return std::unexpected(ReadRefusal::TooLarge);

    return read_to_end(static_cast<std::size_t>(info.st_size), limit,
                       [&](char* buffer, std::size_t size) -> std::optional<std::size_t> {
                           for (;;) {
                               const ssize_t n = ::read(file.get(), buffer, size);
                               if (n >= 0) return static_cast<std::size_t>(n);
                               if (errno != EINTR) return std::nullopt;
                           }
                       });
}

shell::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    if (auto created = create_parent_directories(target); !created) return created;

    unique_fd file;
    std::filesystem::path temporary;
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        temporary = temporary_name_for(target);
        file.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!file && errno != EEXIST) break;
    }
    if (!file) {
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
    if (dir) (void)::fsync(dir.get());
    remove_stale_temporaries(target);
    return {};
}

} // namespace tarnwick
