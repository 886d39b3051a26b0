// The reload keys, as every engine's adapter asks about them.

#include <gtest/gtest.h>

#include <vector>

#include "common/reload_key.hpp"

namespace {

using shell::KeyModifiers;
using shell::PressedKey;

TEST(ReloadKey, F5OrCtrlRAndNotWithAltOrTheLogoKey) {
    struct Case {
        const char* what;
        PressedKey key;
        KeyModifiers held;
        bool reloads;
    };
    const KeyModifiers none{};
    const KeyModifiers ctrl{.control = true};
    const std::vector<Case> cases = {
        {"F5", PressedKey::F5, none, true},
        {"Ctrl+F5", PressedKey::F5, ctrl, true},
        {"Shift+F5", PressedKey::F5, {.shift = true}, true},
        {"Alt+F5", PressedKey::F5, {.alt = true}, false},
        {"logo+F5", PressedKey::F5, {.super = true}, false},
        {"Ctrl+R", PressedKey::R, ctrl, true},
        {"Ctrl+Shift+R", PressedKey::R, {.control = true, .shift = true}, true},
        {"R", PressedKey::R, none, false},
        {"Shift+R", PressedKey::R, {.shift = true}, false},
        {"Ctrl+Alt+R", PressedKey::R, {.control = true, .alt = true}, false},
        {"Ctrl+logo+R", PressedKey::R, {.control = true, .super = true}, false},
        {"Ctrl+Hyper+R", PressedKey::R, {.control = true, .other = true}, false},
        {"Ctrl+another key", PressedKey::Other, ctrl, false},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::is_reload_key(c.key, c.held), c.reloads) << c.what;
}

} // namespace
