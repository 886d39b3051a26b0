#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace shell {

// What the application owns until its clean-up before exit; released newest first.
class Resources {
public:
    void add(std::function<void()> release);
    // Releases everything still held. Safe to call more than once.
    void release_all();

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_items;
};

} // namespace shell
