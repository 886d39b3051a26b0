// The reload keys, as every engine's adapter asks about them.

#include <gtest/gtest.h>

#include <vector>

#include "common/reload_key.hpp"

namespace {

using shell::Key;
using shell::KeyModifiers;

TEST(ReloadKey, F5OrCtrlRAndNotWithAltOrTheLogoKey) {
    struct Case {
        const char* what;
        Key key;
        KeyModifiers held;
        bool reloads;
    };
    const KeyModifiers none{};
    const KeyModifiers ctrl{.control = true};
    const std::vector<Case> cases = {
        {"F5", Key::F5, none, true},
        {"Ctrl+F5", Key::F5, ctrl, true},
        {"Shift+F5", Key::F5, {.shift = true}, true},
        {"Alt+F5", Key::F5, {.alt = true}, false},
        {"logo+F5", Key::F5, {.super = true}, false},
        {"Ctrl+R", Key::R, ctrl, true},
        {"Ctrl+Shift+R", Key::R, {.control = true, .shift = true}, true},
        {"R", Key::R, none, false},
        {"Shift+R", Key::R, {.shift = true}, false},
        {"Ctrl+Alt+R", Key::R, {.control = true, .alt = true}, false},
        {"Ctrl+logo+R", Key::R, {.control = true, .super = true}, false},
        {"Ctrl+Hyper+R", Key::R, {.control = true, .other = true}, false},
        {"Ctrl+another key", Key::Other, ctrl, false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::is_reload_key(c.key, c.held), c.reloads) << c.what;
}

} // namespace
