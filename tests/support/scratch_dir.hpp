#pragma once

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace tarnwick::test {

// A new folder in the temporary folder, removed with everything in it when the object goes, even
// what a test made unwritable. Keep `prefix` short where a socket's whole path must fit an address.
class ScratchDir {
public:
    explicit ScratchDir(std::string_view prefix) {
        std::random_device random;
        for (;;) {
            char suffix[7];
            std::snprintf(suffix, sizeof suffix, "%06x", static_cast<unsigned>(random() & 0xFFFFFF));
            m_path = std::filesystem::temp_directory_path() / (std::string(prefix) + suffix);
            std::error_code error;
            if (std::filesystem::create_directory(m_path, error)) return;
            if (error) throw std::runtime_error("cannot create " + m_path.string() + ": " + error.message());
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir() {
        namespace fs = std::filesystem;
        std::error_code ignored, walk;
        // Each folder is made writable and searchable before the walk goes into it.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator it(m_path, walk), end; !walk && it != end; it.increment(walk)) {
            if (fs::is_directory(it->symlink_status(ignored)))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(m_path, ignored);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace tarnwick::test
