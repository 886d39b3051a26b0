#include "common/reload_key.hpp"

namespace shell {

bool is_reload_key(PressedKey key, KeyModifiers m) {
    switch (key) {
    case PressedKey::F5:
        return !m.alt && !m.super;
    case PressedKey::R:
        return m.control && !m.alt && !m.super && !m.other;
    case PressedKey::Other:
        break;
    }
    return false;
}

} // namespace shell
