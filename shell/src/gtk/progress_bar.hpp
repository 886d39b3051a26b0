#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/types.hpp"

namespace shell::gtk {

// A thin indeterminate progress line over the top of a widget: a segment that sweeps across,
// drawn after the widget's own drawing. Nothing is connected until it is first shown.
class ProgressBar {
public:
    ProgressBar() = default;
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { detach(); }

    // In `color` over `widget`, or hidden (nullopt).
    void show(GtkWidget* widget, std::optional<Rgba> color);
    // Lets go of the widget before it goes away.
    void detach();

private:
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static gboolean on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
    void queue_redraw() const;

    GtkWidget* m_widget = nullptr;
    gulong m_draw = 0;
    guint m_tick = 0;
    Rgba m_color{};
    gint64 m_start = 0;  // frame time of the first frame, microseconds
    gint64 m_now = 0;
};

} // namespace shell::gtk
