#pragma once

// Which key presses are the reload keys, decided once for every engine: an adapter says only which
// key went down and with which modifiers, as its engine reports them.

namespace shell {

enum class PressedKey { F5, R, Other };

struct KeyModifiers {
    bool control = false;
    bool shift = false;
    bool alt = false;
    bool super = false; // the logo key
    bool other = false; // any further modifier the engine reports (Hyper, Meta)
};

// F5 with neither Alt nor the logo key; Ctrl+R, with Shift or without, and nothing else.
[[nodiscard]] bool is_reload_key(PressedKey key, KeyModifiers modifiers);

} // namespace shell
