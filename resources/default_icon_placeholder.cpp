#include "resources/default_icon.hpp"

namespace tarnwick {
std::optional<shell::Icon> load_default_icon() { return std::nullopt; }
} // namespace tarnwick
