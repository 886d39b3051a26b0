// The least a GTK + WebKit program must do to show a page: the floor the shell is measured against.
//
//   floor [--background RRGGBB] [--dark] [--listen SOCKET] URL
//
// --background sets the window's and the web view's background, as the shell does for its theme.
// --dark sets GTK's dark preference, which the shell must set for its dark window theme.
// --listen accepts one-message connections on a Unix socket: each brings the window forward and is
// answered with one byte, the work a first instance does for a later launch.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static GtkWindow* main_window;

static gboolean on_connection(gint listener, GIOCondition condition, gpointer data) {
    (void)condition;
    (void)data;
    const int peer = accept(listener, NULL, NULL);
    if (peer < 0) return G_SOURCE_CONTINUE;
    char buffer[4096];
    (void)read(peer, buffer, sizeof buffer);
    gtk_window_deiconify(main_window);
    gtk_widget_show(GTK_WIDGET(main_window));
    gtk_window_present_with_time(main_window, gdk_x11_get_server_time(gtk_widget_get_window(GTK_WIDGET(main_window))));
    const char answer = 1;
    (void)write(peer, &answer, 1);
    close(peer);
    return G_SOURCE_CONTINUE;
}

static int listen_on(const char* path) {
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (strlen(path) >= sizeof address.sun_path) return -1;
    strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    unlink(path);
    if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int main(int argc, char** argv) {
    const char* background = NULL;
    const char* socket_path = NULL;
    const char* url = NULL;
    gboolean dark = FALSE;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--background") && i + 1 < argc) background = argv[++i];
        else if (!strcmp(argv[i], "--dark")) dark = TRUE;
        else if (!strcmp(argv[i], "--listen") && i + 1 < argc) socket_path = argv[++i];
        else url = argv[i];
    }
    if (!url) {
        fprintf(stderr, "usage: floor [--background RRGGBB] [--dark] [--listen SOCKET] URL\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    // Before any widget exists: the least this preference can cost.
    if (dark) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, NULL);

    main_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* view = webkit_web_view_new();
    if (background) {
        char css[128];
        snprintf(css, sizeof css, "window { background-color: #%s; background-image: none; }", background);
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css, -1, NULL);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(main_window)),
                                       GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        GdkRGBA rgba;
        char description[16];
        snprintf(description, sizeof description, "#%s", background);
        if (gdk_rgba_parse(&rgba, description)) webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &rgba);
    }
    gtk_window_set_title(main_window, "floor");
    gtk_window_set_default_size(main_window, 1280, 800);
    gtk_window_set_position(main_window, GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(main_window), view);
    g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_widget_show_all(GTK_WIDGET(main_window));

    if (socket_path) {
        const int listener = listen_on(socket_path);
        if (listener < 0) {
            perror("floor: listen");
            return 1;
        }
        g_unix_fd_add(listener, G_IO_IN, on_connection, NULL);
    }
    gtk_main();
    return 0;
}
