#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "common/backend.hpp"
#include "gtk/engine.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/theme.hpp"
#include "gtk/web_view.hpp"

namespace shell::gtk {

// What windows share inside one backend.
struct WindowEnvironment {
    WebContexts& contexts;
    ThemePreference& theme;
    MainThread& main; // where the engines' timers run
};

// A GtkWindow holding one WebKitWebView. GTK owns the toplevel; this object reacts to it and
// destroys it if it goes first.
class GtkNativeWindow final : public NativeWindow {
public:
    [[nodiscard]] static Result<std::unique_ptr<NativeWindow>> create(const WindowBuilder::Description& description,
                                                                      WindowSink sink, WindowEnvironment environment);
    GtkNativeWindow(const GtkNativeWindow&) = delete;
    GtkNativeWindow& operator=(const GtkNativeWindow&) = delete;
    ~GtkNativeWindow() override;

    // For tests in this process.
    [[nodiscard]] GtkWindow* gtk_window() const { return m_window; }
    [[nodiscard]] WebKitWebView* web_view() const { return m_view; }
    [[nodiscard]] Engine* engine() const { return m_engine.get(); }

private:
    GtkNativeWindow(WindowSink sink, std::optional<Theme> theme, ThemePreference& preference);

    Result<Theme> system_theme() override;
    Result<PhysicalSize> inner_size() override;
    Result<PhysicalPosition> outer_position() override;
    Result<bool> is_maximized() override;
    Result<bool> is_minimized() override;
    Result<bool> is_visible() override;
    Result<bool> is_decorated() override;
    Result<bool> is_fullscreen() override;
    Result<void> set_decorations(bool on) override;
    Result<void> set_outer_position(PhysicalPosition position) override;
    Result<void> set_inner_size(PhysicalSize size) override;
    Result<void> maximize() override;
    Result<void> unminimize() override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> show() override;
    Result<void> raise() override;
    Result<void> apply_theme(std::optional<Theme> own) override;
    Result<void> paint_background(std::optional<Rgba> color) override;
    Engine* web_engine() override { return m_engine.get(); }
    void destroy() override;

    [[nodiscard]] int scale() const;
    void apply_definition(const WindowConfig& config);
    void connect_signals();
    // Lets go of GTK before the toplevel or this object goes away.
    void detach();

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static void on_realize(GtkWidget* widget, gpointer self);
    static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer self);
    void centre_frame();
    void paint_native_background() const;
    static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static gboolean on_focus_in(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean on_focus_out(GtkWidget* widget, GdkEventFocus* event, gpointer self);

    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::unique_ptr<WebKitEngine> m_engine;
    GObjectPtr<GtkCssProvider> m_background;
    std::optional<Rgba> m_window_color;
    ThemePreference& m_preference;
    GdkWindowState m_state{};
    bool m_resizable = true;
    // Centring asked for and no position given since: done once the frame's size is known.
    bool m_centre_pending = false;
    std::optional<PhysicalSize> m_reported_size;
    std::optional<PhysicalPosition> m_reported_position;
};

} // namespace shell::gtk
