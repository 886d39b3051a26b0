#pragma once

#include <optional>

#include "shell/types.hpp"

namespace shell::gtk {

// GTK 3 knows only one dark preference for the whole application. The system's choice is
// what the settings said before the shell first changed them.
class ThemePreference {
public:
    // Reads the system's choice; call once GTK is up.
    void capture_system();
    [[nodiscard]] Theme system() const { return m_system; }
    // Applies a window's own theme to the application, or the system's when it has none.
    void apply(std::optional<Theme> theme) const;

private:
    Theme m_system = Theme::Light;
};

} // namespace shell::gtk
