// The GTK backend in this process, on the display the harness started.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/window.hpp"
#include "harness_gtk.hpp"

using namespace shell;
using tarnwick::test::backend;
using tarnwick::test::pump_until;

namespace {

constexpr Rgba DARK{11, 12, 14, 255};
constexpr Rgba LIGHT{241, 242, 244, 255};

// A window made through the backend, with what it reported.
struct TestWindow {
    // The window as the shell gives it out, over the backend's window: the calls the program makes.
    std::shared_ptr<NativeWindow> platform;
    std::unique_ptr<shell::Window> native;
    void load(const Url& address) const { platform->load(address); }
    void destroy() const { WindowSlot::destroy(*native); }
    std::shared_ptr<std::vector<WindowEvent>> events = std::make_shared<std::vector<WindowEvent>>();
    std::shared_ptr<std::vector<BridgeCall>> calls = std::make_shared<std::vector<BridgeCall>>();
    std::function<void(BridgeCall&)> answer;

    gtk::GtkNativeWindow& gtk() const { return dynamic_cast<gtk::GtkNativeWindow&>(*platform); }
    WebKitWebView* view() const { return gtk().web_view(); }
    GtkWindow* window() const { return gtk().gtk_window(); }

    template <class E>
    std::vector<E> events_of() const {
        std::vector<E> found;
        for (const auto& e : *events) {
            if (auto* item = std::get_if<E>(&e)) found.push_back(*item);
        }
        return found;
    }
};

WindowBuilder::Description base_spec() {
    WindowBuilder::Description description;
    description.config.title = "Tarnwick";
    description.config.width = 1280;
    description.config.height = 800;
    description.config.minWidth = 800;
    description.config.minHeight = 600;
    description.config.center = true;
    description.config.visible = false;
    description.config.dragDropEnabled = false;
    description.address = *Url::parse("about:blank");
    return description;
}

// The window's handlers go to its engine interface, as the builder hands them over.
std::unique_ptr<TestWindow> make_window(const WindowBuilder::Description& description,
                                        NavigationHandler on_navigation = {}, NewWindowHandler on_new_window = {}) {
    auto window = std::make_unique<TestWindow>();
    auto* raw = window.get();
    WindowSink sink;
    sink.event = [events = window->events](const WindowEvent& e) { events->push_back(e); };
    sink.engine = EngineRules{std::move(on_navigation),
                              std::move(on_new_window),
                              [raw](BridgeCall call) {
                                  if (raw->answer) raw->answer(call);
                                  raw->calls->push_back(std::move(call));
                              },
                              "Tarnwick",
                              description.config.browserAcceleratorKeys,
                              std::nullopt};
    sink.engine_settings = resolve_engine_settings(description.config);
    auto native = backend().create_window(description, std::move(sink));
    EXPECT_TRUE(native.has_value()) << (native ? "" : native.error().message);
    if (!native) return nullptr;
    window->platform = std::move(*native);
    window->native = WindowSlot::make(description.config.label, tarnwick::test::backend());
    WindowSlot::attach(*window->native, window->platform);
    return window;
}

bool mapped_and_managed(GtkWindow* window) {
    return gtk_widget_get_mapped(GTK_WIDGET(window)) && tarnwick::test::is_viewable(window);
}

} // namespace

TEST(GtkWindowDefinition, TitleSizeHintsAndHiddenStart) {
    auto w = make_window(base_spec());
    ASSERT_TRUE(w);
    EXPECT_STREQ(gtk_window_get_title(w->window()), "Tarnwick");
    EXPECT_EQ(w->native->inner_size().value(), (PhysicalSize{1280, 800}));
    EXPECT_FALSE(w->native->is_visible().value());
    tarnwick::test::pump_pending();
    EXPECT_FALSE(gtk_widget_get_mapped(GTK_WIDGET(w->window())));
    EXPECT_TRUE(w->native->is_decorated().value());

    ASSERT_TRUE(w->native->show());
    ASSERT_TRUE(pump_until([&] { return mapped_and_managed(w->window()); }));
    EXPECT_TRUE(w->native->is_visible().value());
    ASSERT_TRUE(pump_until([&] { return w->native->inner_size().value() == PhysicalSize{1280, 800}; }));

    // The window manager gets the smallest size as a hint on the X window.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(w->window()));
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_EQ(hints.min_width, 800);
    EXPECT_EQ(hints.min_height, 600);

    // Centred on the 1920x1080 screen (the frame adds a title bar above the client area).
    int x = 0, y = 0;
    gdk_window_get_origin(gdk_window, &x, &y);
    EXPECT_NEAR(x + 640, 960, 40);
    EXPECT_NEAR(y + 400, 540, 60);

    // Below the smallest size the request is held at it.
    ASSERT_TRUE(w->native->set_inner_size({400, 300}));
    EXPECT_TRUE(pump_until([&] {
        return w->native->inner_size().value() == PhysicalSize{800, 600};
    })) << w->native->inner_size()->width
        << "x" << w->native->inner_size()->height;
}

TEST(GtkWindowDefinition, GeometryRequestsReportEvents) {
    auto w = make_window(base_spec());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->native->show());
    ASSERT_TRUE(pump_until([&] { return mapped_and_managed(w->window()); }));

    ASSERT_TRUE(w->native->set_inner_size({1000, 700}));
    ASSERT_TRUE(w->native->set_outer_position({100, 120}));
    EXPECT_TRUE(pump_until([&] {
        return w->native->inner_size().value() == PhysicalSize{1000, 700} &&
               w->native->outer_position().value() == PhysicalPosition{100, 120};
    }));
    EXPECT_TRUE(pump_until([&] {
        auto sizes = w->events_of<window_event::Resized>();
        auto moves = w->events_of<window_event::Moved>();
        return !sizes.empty() && sizes.back().size == PhysicalSize{1000, 700} && !moves.empty() &&
               moves.back().position == PhysicalPosition{100, 120};
    }));

    ASSERT_TRUE(w->native->maximize());
    EXPECT_TRUE(pump_until([&] { return w->native->is_maximized().value(); }));
    ASSERT_TRUE(w->native->set_fullscreen(true));
    EXPECT_TRUE(pump_until([&] { return w->native->is_fullscreen().value(); }));
    ASSERT_TRUE(w->native->set_fullscreen(false));
    EXPECT_TRUE(pump_until([&] { return !w->native->is_fullscreen().value(); }));

    ASSERT_TRUE(w->native->set_decorations(false));
    EXPECT_FALSE(w->native->is_decorated().value());

    gtk_window_iconify(w->window());
    EXPECT_TRUE(pump_until([&] { return w->native->is_minimized().value(); }));
    ASSERT_TRUE(w->native->unminimize());
    ASSERT_TRUE(w->native->set_focus());
    EXPECT_TRUE(pump_until([&] { return !w->native->is_minimized().value(); }));
    EXPECT_TRUE(pump_until([&] { return gtk_window_is_active(w->window()); }));
}

TEST(GtkWindowDefinition, CloseIsAskedThenDestroyedOnRequest) {
    auto w = make_window(base_spec());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->native->show());
    ASSERT_TRUE(pump_until([&] { return mapped_and_managed(w->window()); }));

    // What the window manager's close button sends.
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(w->window()))));
    gtk_main_do_event(event);
    gdk_event_free(event);
    EXPECT_EQ(w->events_of<window_event::CloseRequested>().size(), 1u);
    EXPECT_TRUE(w->native->is_visible().value()) << "a close request alone must not close the window";

    w->destroy();
    EXPECT_EQ(w->events_of<window_event::Destroyed>().size(), 1u);
    EXPECT_FALSE(w->native->inner_size().has_value());
}

TEST(GtkBackend, MonitorsAndDirectories) {
    auto monitors = backend().monitors();
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_EQ(monitors->front().position, (PhysicalPosition{0, 0}));
    EXPECT_EQ(monitors->front().size, (PhysicalSize{1920, 1080}));
    EXPECT_EQ(monitors->front().scale_factor, 1.0);

    const char* config_home = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config_home, nullptr);
    EXPECT_EQ(backend().config_dir("com.tarnwick.desktop").value(),
              std::filesystem::path(config_home) / "com.tarnwick.desktop");
    EXPECT_EQ(backend().runtime_dir().value().parent_path(), std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")));
    EXPECT_STREQ(g_get_prgname(), "com.tarnwick.desktop");

    // The icon handed to init() is every window's default.
    GList* icons = gtk_window_get_default_icon_list();
    ASSERT_EQ(g_list_length(icons), 1u);
    EXPECT_EQ(gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)), 2);
    g_list_free(icons);
}

TEST(GtkBackend, RuntimeFolderIsPerLoginSessionAndDisplay) {
    using Value = std::optional<std::string>;
    const std::string display = std::getenv("DISPLAY");
    const std::filesystem::path base = std::getenv("XDG_RUNTIME_DIR");
    struct Case {
        Value session, x_display, wayland;
        std::string folder;
    };
    const Case cases[] = {
        {"7", display, {}, "session-7.display-" + display},
        {"7", display + ".0", {}, "session-7.display-" + display}, // the screen does not count
        {{}, "host:10.2", {}, "display-host:10"},
        {"c2", {}, {}, "session-c2"},
        {"a/b c%", "ignored:1", "wayland-1", "session-a%2Fb%20c%25.display-wayland-1"}, // Wayland's name first
        {{}, {}, {}, ""},
    };
    const auto set = [](const char* name, const Value& value) {
        if (value) g_setenv(name, value->c_str(), TRUE);
        else g_unsetenv(name);
    };
    for (const Case& c : cases) {
        set("XDG_SESSION_ID", c.session);
        set("DISPLAY", c.x_display);
        set("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(backend().runtime_dir().value(), c.folder.empty() ? base : base / c.folder) << c.folder;
    }
    set("DISPLAY", display);
    set("XDG_SESSION_ID", {});
    set("WAYLAND_DISPLAY", {});
}

TEST(GtkBackend, PostedWorkRunsOnTheLoopFromAnyThread) {
    ASSERT_TRUE(backend().on_main_thread());
    bool on_main = false;
    int ran = 0;
    std::thread worker([&] {
        EXPECT_FALSE(backend().on_main_thread());
        backend().post([&] {
            on_main = backend().on_main_thread();
            ++ran;
        });
    });
    worker.join();
    EXPECT_TRUE(pump_until([&] { return ran == 1; }));
    EXPECT_TRUE(on_main);
}

// ---- navigation

class FileNavigation : public ::testing::TestWithParam<const char*> {};

TEST_P(FileNavigation, RuleIsAskedAndThePageStays) {
    tarnwick::test::FixtureServer server;
    auto asked = std::make_shared<std::vector<std::string>>();
    auto w = make_window(base_spec(), [asked](const Url& url) {
        asked->push_back(url.href());
        return url.scheme() != "file";
    });
    ASSERT_TRUE(w);
    const std::string page = server.url("/workspace");
    w->load(*Url::parse(page));
    ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), page));
    ASSERT_FALSE(asked->empty());
    EXPECT_EQ(asked->front(), page) << "the first load goes through the rule";

    webkit_web_view_load_uri(w->view(), GetParam());
    ASSERT_TRUE(
        pump_until([&] { return std::find(asked->begin(), asked->end(), "file:///etc/hostname") != asked->end(); }));
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return location.href;"), "\"" + page + "\"");
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return document.title;"), "\"Workspace fixture\"");
}

INSTANTIATE_TEST_SUITE_P(Spellings, FileNavigation, ::testing::Values("file:///etc/hostname", "FILE:///etc/hostname"),
                         [](const auto& tested) { return tested.index == 0 ? "LowerCase" : "UpperCase"; });

TEST(GtkNavigation, NewWindowRequestsNeverOpenAWindow) {
    tarnwick::test::FixtureServer server;
    auto asked = std::make_shared<std::vector<std::string>>();
    auto w = make_window(base_spec(), {}, [asked](const Url& url, NewWindowFeatures) {
        asked->push_back(url.href());
        return NewWindowAnswer::Allow; // even an allowing answer opens nothing
    });
    ASSERT_TRUE(w);
    const std::string page = server.url("/workspace");
    w->load(*Url::parse(page));
    ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), page));
    const auto toplevels = tarnwick::test::application_windows();

    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return window.open('HTTP://127.0.0.1:47399?q=1#f');"), "null");
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return window.open();"), "null");
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return window.open('mailto:someone@127.0.0.1');"), "null");
    // A real click on a link with a target, as the user makes it.
    ASSERT_TRUE(w->native->show());
    ASSERT_TRUE(pump_until([&] { return mapped_and_managed(w->window()); }));
    EXPECT_EQ(tarnwick::test::run_script(
                  w->view(), "const a = document.createElement('a'); a.href = 'https://127.0.0.1:47399/linked';"
                             "a.target = '_blank'; a.style = 'position:fixed;left:0;top:0;width:300px;height:300px;"
                             "display:block;background:#000'; document.body.appendChild(a);"
                             "await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));"
                             "return 0;"),
              "0");
    tarnwick::test::click(w->window(), 100, 100);
    ASSERT_TRUE(pump_until([&] { return asked->size() >= 4; })) << ::testing::PrintToString(*asked);
    EXPECT_EQ(*asked, (std::vector<std::string>{"http://127.0.0.1:47399/?q=1#f", "about:blank",
                                                "mailto:someone@127.0.0.1", "https://127.0.0.1:47399/linked"}));
    tarnwick::test::pump_pending();
    EXPECT_EQ(tarnwick::test::application_windows(), toplevels);
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return location.href;"), "\"" + page + "\"");
}

// ---- colour before paint

class ColourBeforePaint : public ::testing::TestWithParam<Rgba> {};

TEST_P(ColourBeforePaint, FromTheFirstMappedFrameUntilThePagePaints) {
    tarnwick::test::FixtureServer server;
    const Rgba colour = GetParam();
    auto description = base_spec();
    description.background = colour;
    description.webview_background = colour;
    auto w = make_window(description);
    ASSERT_TRUE(w);
    bool committed = false;
    g_signal_connect(w->view(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                         if (event == WEBKIT_LOAD_COMMITTED) *static_cast<bool*>(flag) = true;
                     }),
                     &committed);
    // The page answers only after a long hold-back: until then nothing of it can paint.
    w->load(*Url::parse(server.url("/slow/6/painted")));
    ASSERT_TRUE(pump_until([&] { return !server.requests().empty(); }));
    ASSERT_TRUE(w->native->show());

    const tarnwick::test::Pixel expected{colour.r, colour.g, colour.b};
    std::vector<tarnwick::test::Pixel> samples;
    ASSERT_TRUE(pump_until([&] { return mapped_and_managed(w->window()); }));
    const auto mapped_at = std::chrono::steady_clock::now();
    pump_until([&] {
        if (committed) return true;
        samples.push_back(tarnwick::test::x_pixel(w->window(), 640, 400));
        samples.push_back(tarnwick::test::x_pixel(w->window(), 5, 5));
        return std::chrono::steady_clock::now() - mapped_at > std::chrono::milliseconds(800);
    });
    ASSERT_FALSE(committed) << "the page arrived before the sampling ended; the hold-back is too short";
    ASSERT_GE(samples.size(), 4u);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(samples[i], expected) << "sample " << i << " is " << int(samples[i].r) << "," << int(samples[i].g)
                                        << "," << int(samples[i].b);
    }
    // And the same reading shows the page once it paints.
    EXPECT_TRUE(pump_until([&] {
        return tarnwick::test::x_pixel(w->window(), 640, 400) == tarnwick::test::Pixel{200, 30, 40};
    }));
}

INSTANTIATE_TEST_SUITE_P(Themes, ColourBeforePaint, ::testing::Values(DARK, LIGHT),
                         [](const auto& tested) { return tested.param == DARK ? "Dark" : "Light"; });

TEST(GtkAppearance, ClearingTheColourRestoresTheDefaults) {
    auto description = base_spec();
    description.background = DARK;
    description.webview_background = DARK;
    auto w = make_window(description);
    ASSERT_TRUE(w);
    GdkRGBA rgba{};
    webkit_web_view_get_background_color(w->view(), &rgba);
    EXPECT_NEAR(rgba.red, 11 / 255.0, 1e-6);
    ASSERT_TRUE(w->native->set_background_color(std::nullopt));
    webkit_web_view_get_background_color(w->view(), &rgba);
    EXPECT_EQ(rgba.red, 1.0);
    EXPECT_EQ(rgba.green, 1.0);
    EXPECT_EQ(rgba.blue, 1.0);
    EXPECT_EQ(rgba.alpha, 1.0);
}

TEST(GtkAppearance, ThemeIsTheApplicationsDarkPreference) {
    auto w = make_window(base_spec());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->native->theme().value(), Theme::Light) << "the test display's system theme is light";
    auto prefer_dark = [] {
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark != FALSE;
    };
    ASSERT_TRUE(w->native->set_theme(Theme::Dark));
    EXPECT_EQ(w->native->theme().value(), Theme::Dark);
    EXPECT_TRUE(prefer_dark());
    ASSERT_EQ(w->events_of<window_event::ThemeChanged>().size(), 1u);
    EXPECT_EQ(w->events_of<window_event::ThemeChanged>().front().theme, Theme::Dark);
    ASSERT_TRUE(w->native->set_theme(std::nullopt));
    EXPECT_EQ(w->native->theme().value(), Theme::Light);
    EXPECT_FALSE(prefer_dark());

    auto description = base_spec();
    description.theme = Theme::Dark;
    auto dark = make_window(description);
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->native->theme().value(), Theme::Dark);
    // In place once the loop runs again, before it draws anything.
    tarnwick::test::pump_pending();
    EXPECT_TRUE(prefer_dark());
}

class PageColourScheme : public ::testing::TestWithParam<Theme> {};

TEST_P(PageColourScheme, TheWindowsThemeReachesThePagesFirstScript) {
    tarnwick::test::FixtureServer server;
    auto description = base_spec();
    description.theme = GetParam();
    auto w = make_window(description);
    ASSERT_TRUE(w);
    // The order the shell uses: shown, then the page, within one turn of the loop.
    ASSERT_TRUE(w->native->show());
    const std::string page = server.url("/scheme");
    w->load(*Url::parse(page));
    ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), page));
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return window.darkAtFirstScript;"),
              GetParam() == Theme::Dark ? "true" : "false");
}

INSTANTIATE_TEST_SUITE_P(Themes, PageColourScheme, ::testing::Values(Theme::Dark, Theme::Light),
                         [](const auto& tested) { return tested.param == Theme::Dark ? "Dark" : "Light"; });

// ---- bridge

TEST(GtkBridge, CallsCarryTheEngineOriginAndSettleThePromise) {
    tarnwick::test::FixtureServer server;
    auto w = make_window(base_spec());
    ASSERT_TRUE(w);
    w->answer = [](BridgeCall& call) {
        auto message = nlohmann::json::parse(call.message);
        if (message.at("cmd") == "plugin:window|set_theme") call.reply(nlohmann::json{{"done", true}});
        else call.reply(fail("Command " + message.at("cmd").get<std::string>() + " not allowed by ACL"));
    };
    const std::string page = server.url("/workspace");
    w->load(*Url::parse(page));
    ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), page));

    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return window.__SHELL_BRIDGE__.mode;"), "\"brownfield\"");
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return Object.keys(window).includes('__SHELL_BRIDGE__');"),
              "false");
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return !!(window.webkit && window.webkit.messageHandlers && "
                                                    "window.webkit.messageHandlers.tarnwick);"),
              "false")
        << "the page world must not reach the handler";

    EXPECT_EQ(
        tarnwick::test::run_script(
            w->view(), "return await window.__SHELL_BRIDGE__.invoke('plugin:window|set_theme', {theme: 'dark'});"),
        R"({"done":true})");
    ASSERT_EQ(w->calls->size(), 1u);
    EXPECT_EQ(w->calls->front().origin_page->origin(), server.origin());
    const auto message = nlohmann::json::parse(w->calls->front().message);
    EXPECT_EQ(message.at("args"), (nlohmann::json{{"theme", "dark"}}));

    EXPECT_EQ(tarnwick::test::run_script(
                  w->view(), "try { await window.__SHELL_BRIDGE__.invoke('plugin:event|listen', {}); return 'no'; }"
                             " catch (e) { return typeof e + ':' + e; }"),
              "\"string:Command plugin:event|listen not allowed by ACL\"");
}

TEST(GtkBridge, AFramesCallsAreRefusedInThePageAndNeverReachTheShell) {
    tarnwick::test::FixtureServer top;
    tarnwick::test::FixtureServer other;
    auto w = make_window(base_spec());
    ASSERT_TRUE(w);
    w->answer = [](BridgeCall& call) { call.reply(nlohmann::json(7)); };
    const std::string page = top.url("/frame-host?frame=" + other.url("/frame-caller"));
    w->load(*Url::parse(page));
    std::string frame_result;
    ASSERT_TRUE(pump_until([&] {
        frame_result =
            tarnwick::test::run_script(w->view(), "return window.frameResults ? window.frameResults[0] || '' : '';");
        return frame_result.size() > 2;
    }));
    EXPECT_EQ(frame_result, "\"rejected:Command frame-call not allowed by ACL\"");
    // A later call of the top page, so a forged message queued before it has been seen too.
    EXPECT_EQ(tarnwick::test::run_script(w->view(), "return await window.__SHELL_BRIDGE__.invoke('top-call', {});"),
              "7");
    ASSERT_EQ(w->calls->size(), 1u) << "only the top page's own call reaches the shell";
    EXPECT_EQ(nlohmann::json::parse(w->calls->front().message).at("cmd"), "top-call");
    EXPECT_EQ(w->calls->front().origin_page->origin(), top.origin());
}
