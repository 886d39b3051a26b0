// What the window shows when its page cannot come, is slow, or is a server's bare error page: the
// GTK backend in this process, with real WebKit pages on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gtk/window.hpp"
#include "harness_gtk.hpp"

using namespace shell;
using tarnwick::test::pump_until;

namespace {

constexpr Rgba DARK{11, 12, 14, 255};
constexpr Rgba LIGHT{241, 242, 244, 255};

struct TestWindow {
    // The window as the shell gives it out, over the backend's window: the calls the program makes.
    std::shared_ptr<NativeWindow> platform;
    std::unique_ptr<shell::Window> native;
    void load(const Url& address) const { platform->load(address); }
    void destroy() const { WindowSlot::destroy(*native); }
    std::shared_ptr<std::vector<BridgeCall>> calls = std::make_shared<std::vector<BridgeCall>>();
    // Main-document loads that began, as load-changed reported them.
    std::shared_ptr<int> starts = std::make_shared<int>(0);

    gtk::GtkNativeWindow& gtk() const { return dynamic_cast<gtk::GtkNativeWindow&>(*platform); }
    WebKitWebView* view() const { return gtk().web_view(); }
    GtkWindow* window() const { return gtk().gtk_window(); }
    Engine& engine() const { return *gtk().engine(); }

    std::string script(const std::string& body) const { return tarnwick::test::run_script(view(), body); }
    // The text of the first element matching `selector`, as JSON ("null" when there is none).
    std::string text(const std::string& selector) const {
        return script("const e = document.querySelector(" + nlohmann::json(selector).dump() +
                      "); return e ? e.textContent : null;");
    }
};

std::unique_ptr<TestWindow> make_window(std::optional<Theme> theme = std::nullopt) {
    WindowBuilder::Description description;
    description.config.title = "Tarnwick";
    description.config.width = 1280;
    description.config.height = 800;
    description.config.visible = false;
    description.theme = theme;
    const Rgba colour = theme == Theme::Dark ? DARK : LIGHT;
    description.background = colour;
    description.webview_background = colour;
    description.address = *Url::parse("about:blank");

    auto window = std::make_unique<TestWindow>();
    WindowSink sink;
    sink.event = [](const WindowEvent&) {};
    // Calls without an origin get the grant's refusal; others are answered with their origin.
    sink.engine =
        EngineRules{{},
                    {},
                    [calls = window->calls](BridgeCall call) {
                        const auto message = nlohmann::json::parse(call.message);
                        if (call.origin_page) call.reply(nlohmann::json(call.origin_page->origin()));
                        else
                            call.reply(fail("Command " + message.at("cmd").get<std::string>() + " not allowed by ACL"));
                        calls->push_back(std::move(call));
                    },
                    "Tarnwick",
                    true,
                    std::nullopt};
    sink.engine_settings = resolve_engine_settings(description.config);
    auto native = tarnwick::test::backend().create_window(description, std::move(sink));
    EXPECT_TRUE(native.has_value()) << (native ? "" : native.error().message);
    if (!native) return nullptr;
    window->platform = std::move(*native);
    window->native = WindowSlot::make(description.config.label, tarnwick::test::backend());
    WindowSlot::attach(*window->native, window->platform);
    g_signal_connect(window->view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                         if (event == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(count);
                     }),
                     window->starts.get());
    return window;
}

bool shown_and_managed(TestWindow& w) {
    if (!w.native->show()) return false;
    return pump_until(
        [&] { return gtk_widget_get_mapped(GTK_WIDGET(w.window())) && tarnwick::test::is_viewable(w.window()); });
}

// The offline page is on the screen (its lead sentence is in the document).
bool offline_page_showing(TestWindow& w, const std::string& lead) {
    return pump_until([&] { return w.engine().offline_page_shown() && w.text(".lead") == nlohmann::json(lead).dump(); },
                      30);
}

std::string refusal(const std::string& command) { return "\"refused:Command " + command + " not allowed by ACL\""; }

const std::string SET_THEME_CALL =
    "try { return await window.__SHELL_BRIDGE__.invoke('plugin:window|set_theme', {theme: 'dark'}); }"
    " catch (e) { return 'refused:' + e; }";

// How many pixels of row `y` (sampled every 8 px) have `colour`.
int pixels_in_row(GtkWindow* window, int y, tarnwick::test::Pixel colour) {
    int found = 0;
    for (int x = 0; x < 1280; x += 8) found += tarnwick::test::x_pixel(window, x, y) == colour;
    return found;
}

} // namespace

// Nothing listens where the page is: the shell's own page, under the failed address, with the
// reason; its bridge calls reach the shell without an origin (the grant refuses them); once the
// server is up the page comes by itself, and its calls carry its origin again.
TEST(GtkOfflinePage, AnUnreachablePageShowsItsOwnPageRefusesItsCallsAndComesBackByItself) {
    const int port = tarnwick::test::free_port();
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    const std::string page = origin + "/workspace";
    auto w = make_window();
    ASSERT_TRUE(w);
    w->load(*Url::parse(page));
    ASSERT_TRUE(offline_page_showing(*w, "Tarnwick can't reach 127.0.0.1:" + std::to_string(port) + "."));
    EXPECT_EQ(w->text("h1"), "\"Tarnwick\"");
    EXPECT_EQ(w->text(".next"), "\"Trying again in 2 seconds.\"");
    // The shell keeps its line true through the engine, which the page's policy does not stop; the
    // page itself runs nothing.
    EXPECT_TRUE(pump_until([&] { return w->text(".next") == "\"Trying again in 1 second.\""; }, 3));
    EXPECT_EQ(w->script("const s = document.createElement('script'); s.textContent = 'window.ran = true';"
                        " document.body.append(s); return window.ran === true;"),
              "false");
    const std::string reason = w->text(".reason");
    EXPECT_NE(reason.find("onnect"), std::string::npos) << reason; // the engine's words for a refused connection
    EXPECT_EQ(w->script("return document.querySelector('.retry').href;"), "\"" + page + "\"");
    // The view shows the failed address (with a fragment of the shell's); the document itself is
    // WebKit's (about:blank, an opaque origin, in this version): the shell refuses its calls whichever
    // origin they come with.
    EXPECT_EQ(webkit_web_view_get_uri(w->view()), page + "#tarnwick-offline-page");

    EXPECT_EQ(w->script(SET_THEME_CALL), refusal("plugin:window|set_theme"));
    ASSERT_EQ(w->calls->size(), 1u);
    EXPECT_FALSE(w->calls->back().origin_page.has_value());

    tarnwick::test::FixtureServer server(port);
    ASSERT_TRUE(pump_until(
        [&] { return tarnwick::test::wait_loaded(w->view(), page) && !w->engine().offline_page_shown(); }, 30));
    EXPECT_EQ(w->text("#state"), "\"workspace\"");
    EXPECT_EQ(w->script(SET_THEME_CALL), "\"" + origin + "\"");
}

// On the window's own colour, its texts and button in the theme's.
class OfflinePageColours : public ::testing::TestWithParam<Theme> {};

TEST_P(OfflinePageColours, AreTheWindowsAndTheThemes) {
    const bool dark = GetParam() == Theme::Dark;
    auto w = make_window(GetParam());
    ASSERT_TRUE(w);
    ASSERT_TRUE(shown_and_managed(*w));
    const int port = tarnwick::test::free_port();
    w->load(*Url::parse("http://127.0.0.1:" + std::to_string(port) + "/workspace"));
    ASSERT_TRUE(offline_page_showing(*w, "Tarnwick can't reach 127.0.0.1:" + std::to_string(port) + "."));
    const Rgba ground = dark ? DARK : LIGHT;
    const tarnwick::test::Pixel window_colour{ground.r, ground.g, ground.b};
    for (const auto& [x, y] : {std::pair{3, 3}, std::pair{1276, 3}, std::pair{3, 796}, std::pair{1276, 796}}) {
        EXPECT_EQ(tarnwick::test::x_pixel(w->window(), x, y), window_colour) << x << "," << y;
    }
    const auto box = nlohmann::json::parse(w->script(
        "const r = document.querySelector('.retry').getBoundingClientRect(); return [r.x + 4, r.y + r.height / 2];"));
    ASSERT_TRUE(box.is_array());
    const tarnwick::test::Pixel button =
        dark ? tarnwick::test::Pixel{0x60, 0xA5, 0xFA} : tarnwick::test::Pixel{0x25, 0x63, 0xEB};
    EXPECT_TRUE(pump_until(
        [&] { return tarnwick::test::x_pixel(w->window(), box[0].get<int>(), box[1].get<int>()) == button; }, 5));
    EXPECT_EQ(w->script("return getComputedStyle(document.querySelector('.lead')).color;"),
              dark ? "\"rgb(232, 233, 236)\"" : "\"rgb(27, 29, 34)\"");
}

INSTANTIATE_TEST_SUITE_P(Themes, OfflinePageColours, ::testing::Values(Theme::Light, Theme::Dark),
                         [](const auto& tested) { return tested.param == Theme::Dark ? "Dark" : "Light"; });

// Retry is an ordinary navigation to the failed address, at once; F5 on the offline page too.
TEST(GtkOfflinePage, RetryAndF5TryAgainAtOnce) {
    const int port = tarnwick::test::free_port();
    const std::string page = "http://127.0.0.1:" + std::to_string(port) + "/workspace";
    auto w = make_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(shown_and_managed(*w));
    w->load(*Url::parse(page));
    const std::string lead = "Tarnwick can't reach 127.0.0.1:" + std::to_string(port) + ".";
    ASSERT_TRUE(offline_page_showing(*w, lead));
    // Two automatic attempts (after 2 s and 4 s): the next waits 8 s.
    ASSERT_TRUE(pump_until([&] { return w->text(".next") == "\"Trying again in 8 seconds.\""; }, 20));

    const int before = *w->starts;
    tarnwick::test::key(w->window(), "F5");
    ASSERT_TRUE(pump_until([&] { return *w->starts >= before + 2; }, 4)) << "F5 did not try the page again at once";
    ASSERT_TRUE(pump_until([&] { return w->text(".next") == "\"Trying again in 16 seconds.\""; }, 4));

    tarnwick::test::FixtureServer server(port);
    const std::string box = w->script("const r = document.querySelector('.retry').getBoundingClientRect(); return [r.x "
                                      "+ r.width / 2, r.y + r.height / 2];");
    const auto centre = nlohmann::json::parse(box);
    ASSERT_TRUE(centre.is_array()) << box;
    tarnwick::test::click(w->window(), centre[0].get<int>(), centre[1].get<int>());
    ASSERT_TRUE(pump_until([&] { return !server.requests().empty(); }, 6)) << "Retry did not load the page at once";
    // The offline page has the page's address too: the page itself is there once its text is.
    EXPECT_TRUE(pump_until([&] { return !w->engine().offline_page_shown() && w->text("#state") == "\"workspace\""; }));
}

TEST(GtkOfflinePage, NoResponseWithinThirtySecondsCountsAsUnreachable) {
    tarnwick::test::FixtureServer server;
    auto w = make_window();
    ASSERT_TRUE(w);
    w->load(*Url::parse(server.url("/slow/60/workspace")));
    ASSERT_TRUE(pump_until([&] { return !server.requests().empty(); }));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until([&] { return w->engine().offline_page_shown(); }, 40));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(29));
    ASSERT_TRUE(offline_page_showing(*w, "Tarnwick can't reach " + server.origin().substr(7) + "."));
    EXPECT_EQ(w->text(".reason"), "\"No response within 30 s.\"");
}

// The third end of the page's web process within a minute: no more reloading, the offline page.
TEST(GtkOfflinePage, ThreeWebProcessEndsWithinAMinuteShowTheOfflinePage) {
    tarnwick::test::FixtureServer server;
    auto w = make_window();
    ASSERT_TRUE(w);
    const std::string page = server.url("/workspace");
    w->load(*Url::parse(page));
    ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), page));
    for (int end = 1; end <= 2; ++end) {
        const int before = *w->starts;
        webkit_web_view_terminate_web_process(w->view());
        // Reloaded: at once, then five seconds after the first reload.
        ASSERT_TRUE(pump_until([&] { return *w->starts > before; }, 10)) << "end " << end;
        ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), page));
    }
    webkit_web_view_terminate_web_process(w->view());
    ASSERT_TRUE(offline_page_showing(*w, "Tarnwick's page stopped working several times."));
    EXPECT_EQ(w->text(".reason"), "\"The page's web process ended 3 times within 60 s.\"");
    EXPECT_EQ(w->text(".next"), "null") << "no automatic attempts after the rule stopped";
    EXPECT_EQ(server.requests(), (std::vector<std::string>{"/workspace", "/workspace", "/workspace"}));
}

// ---- slow starts

class SlowStart : public ::testing::TestWithParam<Theme> {};

TEST_P(SlowStart, ShowsProgressAfterASecondUntilThePageCommits) {
    tarnwick::test::FixtureServer server;
    auto w = make_window(GetParam());
    ASSERT_TRUE(w);
    ASSERT_TRUE(shown_and_managed(*w));
    const Rgba accent = GetParam() == Theme::Dark ? Engine::PROGRESS_DARK : Engine::PROGRESS_LIGHT;
    const tarnwick::test::Pixel bar{accent.r, accent.g, accent.b};
    w->load(*Url::parse(server.url("/slow/3/painted")));
    ASSERT_TRUE(pump_until([&] { return !server.requests().empty(); }));
    const auto asked = std::chrono::steady_clock::now();
    // Nothing for the first second.
    pump_until([&] {
        EXPECT_EQ(pixels_in_row(w->window(), 1, bar), 0);
        return std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(700);
    });
    // Then the line, three pixels high.
    ASSERT_TRUE(pump_until([&] { return pixels_in_row(w->window(), 1, bar) > 0; }, 2.5));
    EXPECT_TRUE(pump_until([&] { return pixels_in_row(w->window(), 2, bar) > 0; }, 2));
    EXPECT_EQ(pixels_in_row(w->window(), 3, bar), 0);
    // Gone once the page is there.
    ASSERT_TRUE(pump_until(
        [&] {
            return tarnwick::test::x_pixel(w->window(), 640, 400) == tarnwick::test::Pixel{200, 30, 40};
        },
        10));
    EXPECT_TRUE(pump_until([&] { return pixels_in_row(w->window(), 1, bar) == 0; }, 2));
    EXPECT_EQ(tarnwick::test::x_pixel(w->window(), 640, 1), (tarnwick::test::Pixel{200, 30, 40}));
}

INSTANTIATE_TEST_SUITE_P(Themes, SlowStart, ::testing::Values(Theme::Light, Theme::Dark),
                         [](const auto& tested) { return tested.param == Theme::Dark ? "Dark" : "Light"; });

TEST(SlowStart, NothingShowsOnANormalStart) {
    tarnwick::test::FixtureServer server;
    auto w = make_window();
    ASSERT_TRUE(w);
    ASSERT_TRUE(shown_and_managed(*w));
    const tarnwick::test::Pixel bar{Engine::PROGRESS_LIGHT.r, Engine::PROGRESS_LIGHT.g, Engine::PROGRESS_LIGHT.b};
    const std::string page = server.url("/painted");
    w->load(*Url::parse(page));
    const auto asked = std::chrono::steady_clock::now();
    pump_until([&] {
        EXPECT_EQ(pixels_in_row(w->window(), 1, bar), 0);
        return std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(1800);
    });
    EXPECT_TRUE(tarnwick::test::wait_loaded(w->view(), page));
}

// ---- a server's own pages in the dark theme

TEST(GtkDarkPages, ABareErrorPageHasLightTextAndAStyledPageIsUnchanged) {
    tarnwick::test::FixtureServer server;
    auto w = make_window(Theme::Dark);
    ASSERT_TRUE(w);
    ASSERT_TRUE(shown_and_managed(*w));
    const std::string bare = server.url("/status/500");
    w->load(*Url::parse(bare));
    ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), bare));
    EXPECT_FALSE(w->engine().offline_page_shown()) << "a server's own answer is shown, never the offline page";
    EXPECT_EQ(w->text("p"), "\"Error code: 500\"");
    EXPECT_EQ(w->script("return getComputedStyle(document.querySelector('p')).color;"), "\"rgb(232, 233, 236)\"");
    // Light text on a dark ground, on the screen: the heading's pixels.
    const auto heading = nlohmann::json::parse(w->script(
        "const r = document.querySelector('h1').getBoundingClientRect(); return [r.x, r.y, r.width, r.height];"));
    ASSERT_TRUE(heading.is_array());
    int light = 0, dark = 0;
    pump_until(
        [&] {
            light = dark = 0;
            for (int y = heading[1].get<int>(); y < heading[1].get<int>() + heading[3].get<int>(); y += 2) {
                for (int x = heading[0].get<int>(); x < heading[0].get<int>() + 200; x += 2) {
                    const auto p = tarnwick::test::x_pixel(w->window(), x, y);
                    const int luma = (p.r * 299 + p.g * 587 + p.b * 114) / 1000;
                    light += luma > 200;
                    dark += luma < 40;
                }
            }
            return light > 20;
        },
        5);
    EXPECT_GT(light, 20) << "no light text";
    EXPECT_GT(dark, light) << "no dark ground";
    EXPECT_EQ(tarnwick::test::x_pixel(w->window(), 1200, 700), (tarnwick::test::Pixel{DARK.r, DARK.g, DARK.b}))
        << "the window's colour";

    // A page with a style sheet of its own keeps its colours and the engine's default text.
    const std::string styled = server.url("/styled");
    w->load(*Url::parse(styled));
    ASSERT_TRUE(tarnwick::test::wait_loaded(w->view(), styled));
    EXPECT_EQ(w->script("return getComputedStyle(document.body).color;"), "\"rgb(0, 0, 0)\"");
    EXPECT_TRUE(pump_until(
        [&] {
            return tarnwick::test::x_pixel(w->window(), 1200, 700) == tarnwick::test::Pixel{255, 255, 255};
        },
        5));
}
