#include "common/reload_key.hpp"

namespace shell {

bool is_reload_key(Key key, KeyModifiers m) {
    switch (key) {
    case Key::F5:
        return !m.alt && !m.super;
    case Key::R:
        return m.control && !m.alt && !m.super && !m.other;
    case Key::Other:
        break;
    }
    return false;
}

} // namespace shell
