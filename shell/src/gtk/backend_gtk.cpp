#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <thread>

#include "gtk/backend_gtk.hpp"
#include "gtk/directories.hpp"
#include "gtk/exit_signals.hpp"
#include "gtk/main_loop.hpp"
#include "gtk/gobject_ptr.hpp"
#include "gtk/theme.hpp"
#include "gtk/web_view.hpp"
#include "gtk/window.hpp"

namespace shell {
namespace gtk {
namespace {

void set_default_icon(const Icon& icon) {
    const std::size_t expected = static_cast<std::size_t>(icon.width) * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != expected) return;
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    const GObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
    g_bytes_unref(bytes);
    if (pixbuf) gtk_window_set_default_icon(pixbuf.get());
}

class GtkBackend final : public Backend {
public:
    GtkBackend() : m_main_thread(std::this_thread::get_id()) {}

    Result<std::filesystem::path> config_dir(const std::string& identifier) override {
        return user_config_dir(identifier);
    }

    Result<std::filesystem::path> runtime_dir() override { return user_runtime_dir(); }

    Result<void> init(const AppConfig& config, const std::optional<Icon>& default_icon) override {
        // Before GTK starts, so the X window class and a desktop entry of that name match.
        g_set_prgname(config.identifier.c_str());
        if (!config.product_name.empty()) g_set_application_name(config.product_name.c_str());
        if (!gtk_init_check(nullptr, nullptr)) return fail("Cannot open the display");
        gdk_set_program_class(config.identifier.c_str());
        m_preference.capture_system();
        if (default_icon) set_default_icon(*default_icon);
        m_contexts.emplace(config.identifier);
        return {};
    }

    Result<std::vector<Monitor>> monitors() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return fail("The window system is not initialised");
        std::vector<Monitor> list;
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            if (!monitor) continue;
            GdkRectangle area{};
            gdk_monitor_get_geometry(monitor, &area);
            const int factor = std::max(1, gdk_monitor_get_scale_factor(monitor));
            const char* model = gdk_monitor_get_model(monitor);
            list.push_back(Monitor{model ? model : "", PhysicalPosition{area.x * factor, area.y * factor},
                                   PhysicalSize{static_cast<std::uint32_t>(std::max(0, area.width * factor)),
                                                static_cast<std::uint32_t>(std::max(0, area.height * factor))},
                                   static_cast<double>(factor)});
        }
        return list;
    }

    Result<std::unique_ptr<NativeWindow>> create_window(const WindowBuilder::Description& description,
                                                        WindowSink sink) override {
        if (!m_contexts) return fail("The window system is not initialised");
        return GtkNativeWindow::create(description, std::move(sink),
                                       WindowEnvironment{*m_contexts, m_preference, *this});
    }

    void run(std::function<void()> on_ready) override {
        post(std::move(on_ready));
        gtk_main();
    }

    void quit() override {
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    void post(std::function<void()> fn) override { post_to_main_loop(std::move(fn)); }
    DelayedTask post_delayed(std::chrono::milliseconds delay, std::function<void()> fn) override {
        return post_to_main_loop_after(delay, std::move(fn));
    }
    void cancel_delayed(DelayedTask task) override { cancel_main_loop_task(task); }

    void watch_end_requests(std::function<void()> request) override { watch_exit_signals(std::move(request)); }

    bool on_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

private:
    std::thread::id m_main_thread;
    ThemePreference m_preference;
    std::optional<WebContexts> m_contexts;
};

} // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

} // namespace gtk
} // namespace shell
