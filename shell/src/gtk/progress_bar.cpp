#include "gtk/progress_bar.hpp"

#include <algorithm>

#include "common/engine.hpp"

namespace shell::gtk {
namespace {

constexpr gint64 SWEEP_US = 1'600'000;  // one pass across
constexpr double SEGMENT = 0.3;          // of the width

} // namespace

void ProgressBar::show(GtkWidget* widget, std::optional<Rgba> color) {
    if (!color) {
        detach();
        return;
    }
    if (m_widget != widget) {
        detach();
        m_widget = widget;
        m_draw = g_signal_connect_after(widget, "draw", G_CALLBACK(on_draw), this);
        m_tick = gtk_widget_add_tick_callback(widget, on_tick, this, nullptr);
        m_start = 0;
    }
    m_color = *color;
    queue_redraw();
}

void ProgressBar::detach() {
    if (!m_widget) return;
    if (m_draw) g_signal_handler_disconnect(m_widget, m_draw);
    if (m_tick) gtk_widget_remove_tick_callback(m_widget, m_tick);
    m_draw = 0;
    m_tick = 0;
    queue_redraw();
    m_widget = nullptr;
}

void ProgressBar::queue_redraw() const {
    if (m_widget) gtk_widget_queue_draw_area(m_widget, 0, 0, gtk_widget_get_allocated_width(m_widget), Engine::PROGRESS_HEIGHT);
}

gboolean ProgressBar::on_tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<ProgressBar*>(data);
    self->m_now = gdk_frame_clock_get_frame_time(clock);
    if (self->m_start == 0) self->m_start = self->m_now;
    self->queue_redraw();
    return G_SOURCE_CONTINUE;
}

gboolean ProgressBar::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto* self = static_cast<const ProgressBar*>(data);
    const double width = gtk_widget_get_allocated_width(widget);
    const double segment = width * SEGMENT;
    const double phase = static_cast<double>((self->m_now - self->m_start) % SWEEP_US) / SWEEP_US;
    // From just off the left edge to just off the right.
    const double x = phase * (width + segment) - segment;
    cairo_save(cr);
    cairo_set_source_rgb(cr, self->m_color.r / 255.0, self->m_color.g / 255.0, self->m_color.b / 255.0);
    cairo_rectangle(cr, std::max(0.0, x), 0, std::min(x + segment, width) - std::max(0.0, x), Engine::PROGRESS_HEIGHT);
    cairo_fill(cr);
    cairo_restore(cr);
    return FALSE;
}

} // namespace shell::gtk
