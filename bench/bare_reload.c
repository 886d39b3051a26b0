// A GTK + WebKit program with nothing but a page that is reloaded whenever its web process ends: no
// signal handlers, no self-pipe, no child processes or threads of its own. bench/web_process_kills.py
// runs it (--bare) to tell what WebKit does alone when its web process is killed as it starts.
//
//   bare_reload URL [RELOAD_DELAY_MS]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdlib.h>

static guint reload_delay_ms;

static gboolean reload(gpointer view) {
    webkit_web_view_reload(WEBKIT_WEB_VIEW(view));
    return G_SOURCE_REMOVE;
}

static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    (void)reason;
    (void)data;
    if (reload_delay_ms) g_timeout_add(reload_delay_ms, reload, view);
    else webkit_web_view_reload(view);
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    if (argc == 3) reload_delay_ms = (guint)atoi(argv[2]);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Tarnwick");
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
