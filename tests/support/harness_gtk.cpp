#include "harness_gtk.hpp"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace tarnwick::test {

bool pump_until(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

void pump_pending() {
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

shell::Backend& backend() {
    static std::unique_ptr<shell::Backend> instance = [] {
        auto made = shell::make_backend();
        shell::AppConfig config;
        config.identifier = "com.tarnwick.desktop";
        config.product_name = "Tarnwick";
        shell::Icon icon{2, 2, std::vector<std::uint8_t>(16, 0x80)};
        if (auto ready = made->init(config, icon); !ready) throw std::runtime_error(ready.error().message);
        return made;
    }();
    return *instance;
}

int free_port() {
    GError* error = nullptr;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    if (!socket) throw std::runtime_error(error ? error->message : "no socket");
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    const bool bound = g_socket_bind(socket, any, FALSE, &error);
    int port = 0;
    if (bound) {
        GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
        port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local));
        g_object_unref(local);
    }
    g_object_unref(any);
    g_object_unref(loopback);
    g_object_unref(socket);
    if (!bound) throw std::runtime_error("no free port");
    return port;
}

FixtureServer::FixtureServer(int port) {
    m_log = std::string(g_get_tmp_dir()) + "/fixture-" + std::to_string(getpid()) + "-" +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".log";
    GError* error = nullptr;
    m_process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "python3", TARNWICK_FIXTURE_SERVER, "--port",
                                 std::to_string(port).c_str(), "--log", m_log.c_str(), "--wait", "10", nullptr);
    if (!m_process) throw std::runtime_error(error ? error->message : "cannot start the fixture server");
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(m_process));
    char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    g_object_unref(lines);
    const std::string text = line ? line : "";
    g_free(line);
    if (!text.starts_with("ready ")) throw std::runtime_error("the fixture server did not start");
    m_port = std::stoi(text.substr(6));
}

FixtureServer::~FixtureServer() {
    if (m_process) {
        g_subprocess_force_exit(m_process);
        g_subprocess_wait(m_process, nullptr, nullptr);
        g_object_unref(m_process);
    }
    std::remove(m_log.c_str());
}

std::vector<std::string> FixtureServer::requests() const {
    std::vector<std::string> paths;
    std::ifstream in(m_log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) paths.push_back(nlohmann::json::parse(line).at("path").get<std::string>());
    }
    return paths;
}

namespace {

struct ScriptState {
    bool done = false;
    std::string result;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto& state = *static_cast<ScriptState*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        state.result = std::string("error: ") + (error ? error->message : "unknown");
        if (error) g_error_free(error);
    } else {
        char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
        state.result = json ? json : "undefined";
        g_free(json);
        g_object_unref(value);
    }
    state.done = true;
}

} // namespace

std::string run_script(WebKitWebView* view, const std::string& body) {
    ScriptState state;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_script_done, &state);
    if (!pump_until([&] { return state.done; })) {
        // The callback still points at `state`: keep pumping until it lands.
        pump_until([&] { return state.done; }, 600);
        return "error: timed out";
    }
    return state.result;
}

bool wait_loaded(WebKitWebView* view, const std::string& uri) {
    return pump_until([&] {
        const char* current = webkit_web_view_get_uri(view);
        return current && uri == current && !webkit_web_view_is_loading(view);
    });
}

Pixel x_pixel(GtkWindow* window, int x, int y) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
    XImage* image = XGetImage(display, GDK_WINDOW_XID(gdk_window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return {};
    const unsigned long value = XGetPixel(image, 0, 0);
    Pixel pixel{static_cast<std::uint8_t>((value & image->red_mask) >> 16),
                static_cast<std::uint8_t>((value & image->green_mask) >> 8),
                static_cast<std::uint8_t>(value & image->blue_mask)};
    XDestroyImage(image);
    return pixel;
}

bool is_viewable(GtkWindow* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window) return false;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window)), GDK_WINDOW_XID(gdk_window),
                              &attributes)) {
        return false;
    }
    return attributes.map_state == IsViewable;
}

std::size_t application_windows() {
    GList* all = gtk_window_list_toplevels();
    std::size_t count = 0;
    for (GList* item = all; item; item = item->next) {
        if (gtk_window_get_window_type(GTK_WINDOW(item->data)) == GTK_WINDOW_TOPLEVEL) ++count;
    }
    g_list_free(all);
    return count;
}

void key(GtkWindow* window, const std::string& name) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    const std::string command =
        "xdotool windowactivate --sync " + std::to_string(GDK_WINDOW_XID(gdk_window)) + " key --clearmodifiers " + name;
    GError* error = nullptr;
    if (!g_spawn_command_line_async(command.c_str(), &error)) {
        const std::string message = error ? error->message : "xdotool did not start";
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
}

void click(GtkWindow* window, int x, int y) {
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    const std::string command = "xdotool mousemove --window " + std::to_string(GDK_WINDOW_XID(gdk_window)) + " " +
                                std::to_string(x) + " " + std::to_string(y) + " click 1";
    // Asynchronous: the loop must keep running while the server delivers the click.
    GError* error = nullptr;
    if (!g_spawn_command_line_async(command.c_str(), &error)) {
        const std::string message = error ? error->message : "xdotool did not start";
        if (error) g_error_free(error);
        throw std::runtime_error(message);
    }
}

} // namespace tarnwick::test
