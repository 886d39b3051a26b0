#include "gtk/theme.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <string_view>

#include "gtk/gobject_ptr.hpp"

namespace shell::gtk {
namespace {

bool names_dark_variant(std::string_view theme_name) {
    return theme_name.ends_with(":dark") || theme_name.ends_with("-dark");
}

} // namespace

void ThemePreference::capture_system() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean prefer_dark = FALSE;
    char* name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    const GCharPtr theme_name(name);
    const char* forced = std::getenv("GTK_THEME");
    const bool dark = prefer_dark || (theme_name.get() && names_dark_variant(theme_name.get())) ||
                      (forced && names_dark_variant(forced));
    m_system = dark ? Theme::Dark : Theme::Light;
}

void ThemePreference::apply(std::optional<Theme> theme) const {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    const gboolean dark = theme.value_or(m_system) == Theme::Dark ? TRUE : FALSE;
    // Every set reloads the whole theme, even to the value it already has: tens of milliseconds
    // before the first paint.
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if ((current != FALSE) != (dark != FALSE))
        g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

} // namespace shell::gtk
