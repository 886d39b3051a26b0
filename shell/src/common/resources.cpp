#include "shell/resources.hpp"

#include <utility>

namespace shell {

void Resources::add(std::function<void()> release) {
    std::lock_guard lock(m_mutex);
    m_items.push_back(std::move(release));
}

void Resources::release_all() {
    std::vector<std::function<void()>> items;
    {
        std::lock_guard lock(m_mutex);
        items.swap(m_items);
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (*it) (*it)();
    }
}

} // namespace shell
