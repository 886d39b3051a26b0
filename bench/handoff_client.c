// A later launch at its least: connect to the first instance's socket, send 200 bytes, wait for
// the one-byte answer, exit. Built three times: plain; linked to the C++ runtime (HANDOFF_LINK_CXX)
// and to GTK and WebKit (HANDOFF_LINK_GTK), which show what loading those libraries alone costs
// before `main`.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <stdio.h>
#include <string.h>

#ifdef HANDOFF_LINK_CXX
// Referenced, so no linker drops the library: the C++ runtime's per-thread exception state.
extern void* __cxa_get_globals(void);
void* (*volatile keep_cxx)(void) = __cxa_get_globals;
#endif

#ifdef HANDOFF_LINK_GTK
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Referenced, so no linker drops the libraries.
guint (*volatile keep_gtk)(void) = gtk_get_major_version;
guint (*volatile keep_webkit)(void) = webkit_get_major_version;
#endif

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: handoff_client SOCKET\n");
        return 2;
    }
    struct sockaddr_un address = {.sun_family = AF_UNIX};
    if (strlen(argv[1]) >= sizeof address.sun_path) return 2;
    strcpy(address.sun_path, argv[1]);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, (struct sockaddr*)&address, sizeof address) != 0) return 1;
    char payload[200];
    memset(payload, 'x', sizeof payload);
    if (write(fd, payload, sizeof payload) != (ssize_t)sizeof payload) return 1;
    shutdown(fd, SHUT_WR);
    char answer = 0;
    if (read(fd, &answer, 1) != 1) return 1;
    close(fd);
    return 0;
}
