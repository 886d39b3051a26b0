#include "shell/resources.hpp"

#include <utility>

namespace shell {

Resources::Id Resources::add(std::function<void()> release) {
    std::lock_guard lock(m_mutex);
    const Id id = m_next++;
    m_items.emplace_back(id, std::move(release));
    return id;
}

void Resources::release_all() {
    std::vector<std::pair<Id, std::function<void()>>> items;
    {
        std::lock_guard lock(m_mutex);
        items.swap(m_items);
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (it->second) it->second();
    }
}

} // namespace shell
