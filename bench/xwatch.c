// Watches the X server for the benchmark harness; every time is CLOCK_MONOTONIC in nanoseconds.
//
//   xwatch map --bg RRGGBB --page RRGGBB [--timeout S] [--interval MS]
//     Prints "ready", then reads the pid of the program under test from standard input. Reports
//     when that program's top-level window is mapped, then samples the pixel at the centre of the
//     window until the page colour shows, counting the samples that were neither colour. A sample
//     is taken at the map and after every change the X server reports (Damage), so every state
//     the window shows is seen without polling the server hard; --interval adds a sample at
//     least that often.
//   xwatch active --window ID [--timeout S]
//     Prints "ready", then reports when _NET_ACTIVE_WINDOW becomes ID.
//
// Results are one JSON line on standard output.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { MAX_TRACKED = 256, MAX_COLOURS = 32, PAGE_CONFIRMATIONS = 3 };

static int sample_interval_ms = 50;

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Windows go away under us all the time; a failed request is just a missed sample.
static int ignore_errors(Display* display, XErrorEvent* event) {
    (void)display;
    (void)event;
    return 0;
}

static long window_pid(Display* display, Window window) {
    static Atom net_wm_pid = None;
    if (net_wm_pid == None) net_wm_pid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, window, net_wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1) {
        pid = (long)*(unsigned long*)data;
    }
    if (data) XFree(data);
    return pid;
}

static int parse_colour(const char* text, unsigned long* out) {
    char* end = NULL;
    if (text[0] == '#') ++text;
    *out = strtoul(text, &end, 16);
    return end && *end == '\0' && strlen(text) == 6;
}

static int near(unsigned long a, unsigned long b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const long d = (long)((a >> shift) & 0xff) - (long)((b >> shift) & 0xff);
        if (d > 2 || d < -2) return 0;
    }
    return 1;
}

static int read_pid(long* pid) {
    char line[64];
    const ssize_t got = read(0, line, sizeof line - 1);
    if (got <= 0) return -1;
    line[got] = '\0';
    *pid = strtol(line, NULL, 10);
    return *pid > 0 ? 1 : 0;
}

struct Sampler {
    unsigned long background, page;
    long long first_wrong, page_at;
    int samples, wrong, page_streak;
    unsigned long colours[MAX_COLOURS];
    int counts[MAX_COLOURS];
    int distinct;
};

static void count_wrong(struct Sampler* s, unsigned long pixel) {
    for (int i = 0; i < s->distinct; ++i) {
        if (s->colours[i] == pixel) {
            ++s->counts[i];
            return;
        }
    }
    if (s->distinct < MAX_COLOURS) {
        s->colours[s->distinct] = pixel;
        s->counts[s->distinct++] = 1;
    }
}

static void sample(Display* display, Window window, int width, int height, struct Sampler* s) {
    XImage* image = XGetImage(display, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    ++s->samples;
    if (near(pixel, s->page)) {
        if (s->page_streak++ == 0) s->page_at = now_ns();
        return;
    }
    s->page_streak = 0;
    if (near(pixel, s->background)) return;
    if (s->wrong++ == 0) s->first_wrong = now_ns();
    count_wrong(s, pixel);
}

static int watch_map(Display* display, unsigned long background, unsigned long page, double timeout) {
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);

    struct Sampler s = {.background = background, .page = page};
    long pid = 0;
    Window tracked[MAX_TRACKED];
    int n_tracked = 0;
    Window target = None;
    int width = 0, height = 0;
    long long mapped_at = 0;
    const long long deadline = now_ns() + (long long)(timeout * 1e9);
    int damage_event = 0, damage_error = 0;
    const int have_damage = XDamageQueryExtension(display, &damage_event, &damage_error);
    Damage damage = None;
    long long last_sample = 0;
    int changes = 0;

    while (now_ns() < deadline && s.page_streak < PAGE_CONFIRMATIONS) {
        int changed = 0;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (have_damage && event.type == damage_event + XDamageNotify) {
                changed = 1;
                ++changes;
            } else if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
                       !event.xcreatewindow.override_redirect && n_tracked < MAX_TRACKED) {
                tracked[n_tracked++] = event.xcreatewindow.window;
                XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask);
            } else if (event.type == MapNotify && target == None && pid > 0) {
                for (int i = 0; i < n_tracked; ++i) {
                    if (tracked[i] != event.xmap.window || window_pid(display, tracked[i]) != pid) continue;
                    mapped_at = now_ns();
                    target = tracked[i];
                    changed = 1;
                    if (have_damage) damage = XDamageCreate(display, target, XDamageReportNonEmpty);
                    XWindowAttributes attributes;
                    if (XGetWindowAttributes(display, target, &attributes)) {
                        width = attributes.width;
                        height = attributes.height;
                    }
                }
            } else if (event.type == ConfigureNotify && event.xconfigure.window == target) {
                width = event.xconfigure.width;
                height = event.xconfigure.height;
            }
        }
        if (target != None && (changed || !have_damage || now_ns() - last_sample >= sample_interval_ms * 1000000LL)) {
            // Re-armed before the sample, so a change after it is reported again.
            if (damage != None) XDamageSubtract(display, damage, None, None);
            sample(display, target, width, height, &s);
            last_sample = now_ns();
        }

        struct pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {0, POLLIN, 0}};
        if (XPending(display)) continue;
        const int ready = poll(fds, pid > 0 ? 1 : 2, target != None ? sample_interval_ms : 50);
        if (ready > 0 && pid == 0 && (fds[1].revents & (POLLIN | POLLHUP))) {
            if (read_pid(&pid) < 0) return 2;
        }
    }

    printf("{\"window\": %lu, \"changes\": %d, \"mapped_ns\": %lld, \"page_ns\": %lld, \"samples\": %d, \"wrong\": %d, "
           "\"first_wrong_ns\": %lld, \"wrong_colours\": {",
           (unsigned long)target, changes, mapped_at, s.page_streak >= PAGE_CONFIRMATIONS ? s.page_at : 0LL, s.samples,
           s.wrong, s.wrong ? s.first_wrong : 0LL);
    for (int i = 0; i < s.distinct; ++i) printf("%s\"%06lx\": %d", i ? ", " : "", s.colours[i], s.counts[i]);
    printf("}}\n");
    return target != None ? 0 : 1;
}

static Window active_window(Display* display, Atom net_active) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = NULL;
    Window active = None;
    if (XGetWindowProperty(display, DefaultRootWindow(display), net_active, 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1) {
        active = (Window) * (unsigned long*)data;
    }
    if (data) XFree(data);
    return active;
}

static int watch_active(Display* display, Window window, double timeout) {
    const Window root = DefaultRootWindow(display);
    const Atom net_active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(display, root, PropertyChangeMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    const long long deadline = now_ns() + (long long)(timeout * 1e9);
    long long active_at = 0;
    while (!active_at && now_ns() < deadline) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == net_active &&
                active_window(display, net_active) == window) {
                active_at = now_ns();
            }
        }
        struct pollfd fds[1] = {{ConnectionNumber(display), POLLIN, 0}};
        (void)poll(fds, 1, 20);
    }
    printf("{\"active_ns\": %lld}\n", active_at);
    return active_at ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: xwatch map --bg RRGGBB --page RRGGBB [--timeout S] | active --window ID\n");
        return 2;
    }
    unsigned long background = 0, page = 0;
    Window window = None;
    double timeout = 20.0;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--bg") && !parse_colour(argv[i + 1], &background)) return 2;
        if (!strcmp(argv[i], "--page") && !parse_colour(argv[i + 1], &page)) return 2;
        if (!strcmp(argv[i], "--window")) window = strtoul(argv[i + 1], NULL, 0);
        if (!strcmp(argv[i], "--timeout")) timeout = atof(argv[i + 1]);
        if (!strcmp(argv[i], "--interval")) sample_interval_ms = atoi(argv[i + 1]);
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "xwatch: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    const int status = !strcmp(argv[1], "map") ? watch_map(display, background, page, timeout)
                                               : watch_active(display, window, timeout);
    XCloseDisplay(display);
    return status;
}
