#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace shell {

// What the application owns until its clean-up before exit; released newest first.
class Resources {
public:
    using Id = std::uint64_t;

    Id add(std::function<void()> release);
    // Releases everything still held. Safe to call more than once.
    void release_all();

private:
    std::mutex m_mutex;
    Id m_next = 1;
    std::vector<std::pair<Id, std::function<void()>>> m_items;
};

} // namespace shell
