#include "src/session/atomic_file.hpp"

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {
namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    [[nodiscard]] int get() const { return m_fd; }
    // Closes now and reports the result, which matters for the data just written.
    [[nodiscard]] int close_now() {
        int rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

    void close_quietly() { reset(); }

private:
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int m_fd;
};

shell::Error errno_error(const std::string& what, int err) {
    return shell::Error{what + ": errno " + std::to_string(err), err};
}

std::string random_suffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    for (int i = 0; i < 10; ++i) out.push_back(DIGITS[engine() % 36]);
    return out;
}

// Opens a fresh temporary next to `path`; the name never collides with an existing file.
shell::Result<std::pair<int, std::filesystem::path>> open_temporary(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path temp = path;
        temp += ".tmp-" + random_suffix();
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{fd, std::move(temp)};
        if (errno != EEXIST) return std::unexpected(errno_error("cannot create " + temp.string(), errno));
    }
    return shell::fail("cannot find a free temporary name next to " + path.string());
}

shell::Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno_error("write failed", errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

shell::Result<void> fill_and_close(Fd& fd, std::string_view bytes) {
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    if (::fsync(fd.get()) != 0) return std::unexpected(errno_error("fsync failed", errno));
    if (fd.close_now() != 0) return std::unexpected(errno_error("close failed", errno));
    return {};
}

// Makes the rename itself durable; the data is already safe, so a failure here changes nothing.
void sync_directory(const std::filesystem::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    Fd guard(fd);
    (void)::fsync(guard.get());
}

} // namespace

shell::Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    auto opened = open_temporary(path);
    if (!opened) return std::unexpected(opened.error());
    Fd fd(opened->first);
    const std::filesystem::path& temp = opened->second;

    auto filled = fill_and_close(fd, bytes);
    if (filled && ::rename(temp.c_str(), path.c_str()) != 0) filled = std::unexpected(errno_error("cannot replace " + path.string(), errno));
    if (!filled) {
        fd.close_quietly();
        ::unlink(temp.c_str());
        return filled;
    }
    sync_directory(path.parent_path());
    return {};
}

} // namespace tarnwick
