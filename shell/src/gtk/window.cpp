#include "gtk/window.hpp"

#include <gdk/gdkx.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "gtk/bridge.hpp"
#include "gtk/signal_guard.hpp"

namespace shell::gtk {
namespace {

// Largest size a GDK hint takes; stands for "no limit" when only the other bound is given.
constexpr int NO_LIMIT = std::numeric_limits<short>::max();

int logical(double value) { return static_cast<int>(std::lround(value)); }

std::string css_color(Rgba c) {
    char alpha[16];
    auto end = std::to_chars(alpha, alpha + sizeof alpha, c.a / 255.0, std::chars_format::fixed, 4).ptr;
    return "window { background-color: rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
           std::to_string(c.b) + "," + std::string(alpha, end) + "); background-image: none; }";
}

GdkRGBA gdk_color(Rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// The top-left of the window manager's frame, read from the frame window itself. GDK derives it
// from the client's origin and the frame extents property, which openbox updates after moving
// the client while it maximises or changes decorations: the difference would be a position the
// frame never had.
std::optional<PhysicalPosition> x11_frame_origin(GdkWindow* gdk_window) {
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return std::nullopt;
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
    ::Window window = GDK_WINDOW_XID(gdk_window);
    gdk_x11_display_error_trap_push(display);
    std::optional<PhysicalPosition> origin;
    for (int depth = 0; depth < 16; ++depth) {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(xdisplay, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) {
            int x = 0, y = 0;
            unsigned int width = 0, height = 0, border = 0, bits = 0;
            if (XGetGeometry(xdisplay, window, &root, &x, &y, &width, &height, &border, &bits))
                origin = PhysicalPosition{x, y};
            break;
        }
        window = parent;
    }
    if (gdk_x11_display_error_trap_pop(display) != 0) return std::nullopt;
    return origin;
}

} // namespace

GtkNativeWindow::GtkNativeWindow(WindowSink sink, std::optional<Theme> theme, ThemePreference& preference)
    : NativeWindow(std::move(sink), theme), m_preference(preference) {}

Result<std::unique_ptr<NativeWindow>> GtkNativeWindow::create(const WindowBuilder::Description& description,
                                                              WindowSink sink, WindowEnvironment environment) {
    std::unique_ptr<GtkNativeWindow> self(new GtkNativeWindow(std::move(sink), description.theme, environment.theme));
    const WindowConfig& config = description.config;
    // Before the first widget: GTK then parses its theme once, in the variant wanted. Set later,
    // the dark preference re-parses the theme and restyles the window on the main thread, while
    // the web process waits for it to start the page.
    if (self->own_theme()) self->m_preference.apply(self->own_theme());

    GObjectPtr<WebKitUserContentManager> content = make_bridge_content_manager();
    const GObjectPtr<WebKitWebContext> context = environment.contexts.for_window(config);
    auto view = create_web_view(self->sink().engine_settings, config, context.get(), content.get());
    if (!view) return error_of(view);

    self->m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    self->m_view = *view;
    // The view in an overlay, where the engine's progress line goes when a start is slow.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(self->m_view));
    gtk_container_add(GTK_CONTAINER(self->m_window), overlay);
    gtk_widget_show(GTK_WIDGET(self->m_view));
    gtk_widget_show(overlay);

    self->m_engine =
        std::make_unique<WebKitEngine>(self->sink().engine, environment.main, self->m_view, std::move(content));
    self->engine_ready();
    self->connect_signals();

    // Colour first, so the first mapped frame already has it.
    (void)self->paint_background(description.background);
    self->m_engine->set_background(description.webview_background);

    self->apply_definition(config);
    if (config.visible) gtk_widget_show(GTK_WIDGET(self->m_window));
    return std::unique_ptr<NativeWindow>(std::move(self));
}

void GtkNativeWindow::apply_definition(const WindowConfig& config) {
    GtkWindow* window = m_window;
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, logical(config.width), logical(config.height));

    GdkGeometry hints{};
    int mask = 0;
    if (config.minWidth || config.minHeight) {
        hints.min_width = config.minWidth ? logical(*config.minWidth) : 0;
        hints.min_height = config.minHeight ? logical(*config.minHeight) : 0;
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.maxWidth || config.maxHeight) {
        hints.max_width = config.maxWidth ? logical(*config.maxWidth) : NO_LIMIT;
        hints.max_height = config.maxHeight ? logical(*config.maxHeight) : NO_LIMIT;
        mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask != 0) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));

    m_resizable = config.resizable;
    gtk_window_set_resizable(window, config.resizable);
    // A fixed-size window takes its size from its content's request.
    if (!config.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(m_view), logical(config.width), logical(config.height));

    if (config.x && config.y) gtk_window_move(window, logical(*config.x), logical(*config.y));
    else if (config.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        m_centre_pending = true;
    }

    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_deletable(window, config.closable);
    gtk_window_set_focus_on_map(window, config.focus);
    gtk_window_set_accept_focus(window, config.focusable);
    gtk_window_set_keep_above(window, config.alwaysOnTop);
    gtk_window_set_keep_below(window, config.alwaysOnBottom && !config.alwaysOnTop);
    gtk_window_set_skip_taskbar_hint(window, config.skipTaskbar);
    gtk_window_set_skip_pager_hint(window, config.skipTaskbar);
    if (config.visibleOnAllWorkspaces) gtk_window_stick(window);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
}

void GtkNativeWindow::connect_signals() {
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_state), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect_after(m_window, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(m_window, "map-event", G_CALLBACK(on_map), this);
}

void GtkNativeWindow::detach() {
    if (!m_window) return;
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_engine) m_engine->detach();
    m_window = nullptr;
    m_view = nullptr;
}

GtkNativeWindow::~GtkNativeWindow() {
    GtkWindow* window = m_window;
    detach();
    if (window) gtk_widget_destroy(GTK_WIDGET(window));
}

int GtkNativeWindow::scale() const {
    return m_window ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(m_window))) : 1;
}

// ---- events

gboolean GtkNativeWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    guarded_void([&] {
        const auto size = self->inner_size();
        const auto position = self->outer_position();
        const bool resized = size && self->m_reported_size != *size;
        const bool moved = position && self->m_reported_position != *position;
        if (resized) self->m_reported_size = *size;
        if (moved) self->m_reported_position = *position;
        // Both are recorded before either goes out: a listener may destroy the window.
        if (resized && moved) {
            auto deliver = self->sink().event;
            if (!deliver) return;
            deliver(window_event::Resized{*size});
            deliver(window_event::Moved{*position});
        } else if (resized) {
            self->emit(window_event::Resized{*size});
        } else if (moved) {
            self->emit(window_event::Moved{*position});
        }
    });
    return FALSE;
}

gboolean GtkNativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    // The shell decides; it destroys the window once its close hooks have run.
    guarded_void([&] { static_cast<GtkNativeWindow*>(data)->emit(window_event::CloseRequested{}); });
    return TRUE;
}

void GtkNativeWindow::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkNativeWindow*>(data);
    self->detach();
    guarded_void([&] { self->emit(window_event::Destroyed{}); });
}

gboolean GtkNativeWindow::on_map(GtkWidget*, GdkEvent*, gpointer data) {
    guarded_void([&] { static_cast<GtkNativeWindow*>(data)->centre_frame(); });
    return FALSE;
}

// GTK centres the client area, as it cannot know the frame before the window manager adds it;
// once mapped, the frame is known and the whole frame goes to the middle of its monitor.
void GtkNativeWindow::centre_frame() {
    if (!m_centre_pending || !m_window) return;
    m_centre_pending = false;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!gdk_window) return;
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk_window, &frame);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(m_window, area.x + (area.width - frame.width) / 2, area.y + (area.height - frame.height) / 2);
}

void GtkNativeWindow::on_realize(GtkWidget*, gpointer data) {
    static_cast<GtkNativeWindow*>(data)->paint_native_background();
}

// The X server fills a newly mapped window with its background before GTK draws anything:
// with the colour there too, no black or grey frame shows between mapping and the first paint.
void GtkNativeWindow::paint_native_background() const {
    GdkWindow* gdk_window = m_window ? gtk_widget_get_window(GTK_WIDGET(m_window)) : nullptr;
    if (!gdk_window) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (m_window_color) {
        const GdkRGBA rgba = gdk_color(*m_window_color);
        gdk_window_set_background_rgba(gdk_window, &rgba);
    } else {
        gdk_window_set_background_pattern(gdk_window, nullptr);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
}

gboolean GtkNativeWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    static_cast<GtkNativeWindow*>(data)->m_state = event->new_window_state;
    return FALSE;
}

gboolean GtkNativeWindow::on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    guarded_void([&] {
        auto* self = static_cast<GtkNativeWindow*>(data);
        // The user came back to the window: a page that could not come is tried again at once.
        if (self->m_engine) self->m_engine->window_active(true);
        self->emit(window_event::Focused{true});
    });
    return FALSE;
}

gboolean GtkNativeWindow::on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    guarded_void([&] {
        auto* self = static_cast<GtkNativeWindow*>(data);
        if (self->m_engine) self->m_engine->window_active(false);
        self->emit(window_event::Focused{false});
    });
    return FALSE;
}

// ---- queries

Result<Theme> GtkNativeWindow::system_theme() { return m_preference.system(); }

Result<PhysicalSize> GtkNativeWindow::inner_size() {
    int width = 0, height = 0;
    gtk_window_get_size(m_window, &width, &height);
    const int factor = scale();
    return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * factor)),
                        static_cast<std::uint32_t>(std::max(0, height * factor))};
}

Result<PhysicalPosition> GtkNativeWindow::outer_position() {
    // A mapped window is where its frame is (X gives device pixels); before mapping GTK knows
    // where it will go.
    if (gtk_widget_get_mapped(GTK_WIDGET(m_window))) {
        if (auto frame = x11_frame_origin(gtk_widget_get_window(GTK_WIDGET(m_window)))) return *frame;
    }
    int x = 0, y = 0;
    gtk_window_get_position(m_window, &x, &y);
    const int factor = scale();
    return PhysicalPosition{x * factor, y * factor};
}

Result<bool> GtkNativeWindow::is_maximized() { return (m_state & GDK_WINDOW_STATE_MAXIMIZED) != 0; }

Result<bool> GtkNativeWindow::is_minimized() { return (m_state & GDK_WINDOW_STATE_ICONIFIED) != 0; }

Result<bool> GtkNativeWindow::is_fullscreen() { return (m_state & GDK_WINDOW_STATE_FULLSCREEN) != 0; }

Result<bool> GtkNativeWindow::is_visible() { return gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE; }

Result<bool> GtkNativeWindow::is_decorated() { return gtk_window_get_decorated(m_window) != FALSE; }

// ---- requests

Result<void> GtkNativeWindow::set_decorations(bool on) {
    gtk_window_set_decorated(m_window, on);
    return {};
}

Result<void> GtkNativeWindow::set_outer_position(PhysicalPosition position) {
    const int factor = scale();
    m_centre_pending = false;
    gtk_window_move(m_window, position.x / factor, position.y / factor);
    return {};
}

Result<void> GtkNativeWindow::set_inner_size(PhysicalSize size) {
    const int factor = scale();
    const int width = std::max(1, static_cast<int>(size.width) / factor);
    const int height = std::max(1, static_cast<int>(size.height) / factor);
    if (!m_resizable) gtk_widget_set_size_request(GTK_WIDGET(m_view), width, height);
    gtk_window_resize(m_window, width, height);
    return {};
}

Result<void> GtkNativeWindow::maximize() {
    gtk_window_maximize(m_window);
    return {};
}

Result<void> GtkNativeWindow::unminimize() {
    gtk_window_deiconify(m_window);
    return {};
}

Result<void> GtkNativeWindow::set_fullscreen(bool on) {
    if (on) gtk_window_fullscreen(m_window);
    else gtk_window_unfullscreen(m_window);
    return {};
}

Result<void> GtkNativeWindow::show() {
    gtk_widget_show(GTK_WIDGET(m_window));
    return {};
}

Result<void> GtkNativeWindow::raise() {
    // A request from another process carries no user timestamp; the server's current time
    // makes the window manager treat the activation as fresh instead of refusing it.
    guint32 timestamp = GDK_CURRENT_TIME;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) timestamp = gdk_x11_get_server_time(gdk_window);
    gtk_window_present_with_time(m_window, timestamp);
    // Sent now, not whenever the loop next flushes: the window may already be on the screen, and
    // an activation arriving after the user has minimised it would bring it back.
    gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(m_window)));
    return {};
}

Result<void> GtkNativeWindow::apply_theme(std::optional<Theme> own) {
    m_preference.apply(own);
    return {};
}

Result<void> GtkNativeWindow::paint_background(std::optional<Rgba> color) {
    m_window_color = color;
    paint_native_background();
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(m_window));
    if (!color) {
        if (m_background) gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(m_background.get()));
        m_background = {};
        return {};
    }
    if (!m_background) {
        m_background = GObjectPtr<GtkCssProvider>(gtk_css_provider_new());
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(m_background.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const std::string css = css_color(*color);
    gtk_css_provider_load_from_data(m_background.get(), css.c_str(), static_cast<gssize>(css.size()), nullptr);
    return {};
}

void GtkNativeWindow::destroy() {
    if (m_window) gtk_widget_destroy(GTK_WIDGET(m_window));
}

} // namespace shell::gtk
