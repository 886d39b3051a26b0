#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/types.hpp"

namespace shell::gtk {

// A thin indeterminate progress line over the top of the web view: a segment that sweeps across,
// in a widget of its own in the view's overlay, made the first time it shows. Drawing it never
// has the view draw again (WebKit, asked to redraw while a load is provisional, may not paint the
// page that then commits).
class ProgressBar {
public:
    ProgressBar() = default;
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { detach(); }

    // In `color` on `track` over the view (whose parent is a GtkOverlay), or hidden (nullopt).
    void show(GtkWidget* view, std::optional<Rgba> color, Rgba track);
    // Lets go of it before the window goes away.
    void detach();

private:
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
    void stop_ticking();

    GtkWidget* m_line = nullptr; // the overlay's child; cleared if it goes first
    guint m_tick = 0;
    Rgba m_color{};
    Rgba m_track{};
    gint64 m_start = 0; // frame time when it showed, microseconds
    gint64 m_now = 0;
};

} // namespace shell::gtk
