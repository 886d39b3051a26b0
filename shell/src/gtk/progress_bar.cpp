#include "gtk/progress_bar.hpp"

#include <chrono>

#include "common/engine.hpp"
#include "common/progress_line.hpp"

namespace shell::gtk {
namespace {

void set_source(cairo_t* cr, Rgba c) { cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0); }

} // namespace

void ProgressBar::show(GtkWidget* view, std::optional<Rgba> color, Rgba track) {
    if (!color) {
        stop_ticking();
        if (m_line) gtk_widget_hide(m_line);
        return;
    }
    if (!m_line) {
        GtkWidget* overlay = gtk_widget_get_parent(view);
        if (!overlay || !GTK_IS_OVERLAY(overlay)) return;
        m_line = gtk_drawing_area_new();
        g_object_add_weak_pointer(G_OBJECT(m_line), reinterpret_cast<gpointer*>(&m_line));
        gtk_widget_set_size_request(m_line, -1, Engine::PROGRESS_HEIGHT);
        gtk_widget_set_halign(m_line, GTK_ALIGN_FILL);
        gtk_widget_set_valign(m_line, GTK_ALIGN_START);
        g_signal_connect(m_line, "draw", G_CALLBACK(on_draw), this);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), m_line);
        // Clicks and the pointer go to the page beneath.
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), m_line, TRUE);
    }
    m_color = *color;
    m_track = track;
    if (!m_tick) {
        m_start = 0;
        m_tick = gtk_widget_add_tick_callback(m_line, on_tick, this, nullptr);
    }
    gtk_widget_show(m_line);
    gtk_widget_queue_draw(m_line);
}

void ProgressBar::detach() {
    stop_ticking();
    if (!m_line) return;
    g_signal_handlers_disconnect_by_data(m_line, this);
    g_object_remove_weak_pointer(G_OBJECT(m_line), reinterpret_cast<gpointer*>(&m_line));
    m_line = nullptr;
}

void ProgressBar::stop_ticking() {
    if (m_tick && m_line) gtk_widget_remove_tick_callback(m_line, m_tick);
    m_tick = 0;
}

gboolean ProgressBar::on_tick(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<ProgressBar*>(data);
    self->m_now = gdk_frame_clock_get_frame_time(clock);
    if (self->m_start == 0) self->m_start = self->m_now;
    gtk_widget_queue_draw(widget);
    return G_SOURCE_CONTINUE;
}

gboolean ProgressBar::on_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const auto* self = static_cast<const ProgressBar*>(data);
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    const ProgressSpan span = progress_span(width, std::chrono::microseconds(self->m_now - self->m_start));
    set_source(cr, self->m_track);
    cairo_paint(cr);
    set_source(cr, self->m_color);
    if (span.right > span.left) cairo_rectangle(cr, span.left, 0, span.right - span.left, height);
    cairo_fill(cr);
    return TRUE;
}

} // namespace shell::gtk
