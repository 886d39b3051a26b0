// Where a bridge reply goes on WebKitGTK when its page has moved on: a real application on the GTK
// backend, real pages on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/backend.hpp"
#include "decision_table.hpp"
#include "gtk/window.hpp"
#include "harness_gtk.hpp"
#include "shell/testing.hpp"

namespace {

using namespace std::chrono_literals;
using tarnwick::test::pump_until;
using tarnwick::test::run_script;

// A plug-in command that answers only once the test lets it, so its reply comes after whatever the
// page did meanwhile, however slow the machine.
struct HeldCommand {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<int> entered = 0;
    std::atomic<int> returned = 0;

    void set_open(bool value) {
        const std::lock_guard lock(mutex);
        open = value;
        changed.notify_all();
    }
};

shell::Plugin probe(const std::shared_ptr<HeldCommand>& held) {
    shell::Plugin plugin;
    plugin.name = "probe";
    plugin.commands["held"] = [held](shell::App&, const nlohmann::json&) -> shell::Result<nlohmann::json> {
        std::unique_lock lock(held->mutex);
        ++held->entered;
        held->changed.wait_for(lock, 20s, [&] { return held->open; });
        ++held->returned;
        return nlohmann::json("late");
    };
    return plugin;
}

constexpr const char* HELD = "plugin:probe|held";

TEST(GtkBridgeReply, AReplyReachesOnlyTheDocumentThatAsked) {
    tarnwick::test::FixtureServer server;
    const std::string release = server.origin();
    auto held = std::make_shared<HeldCommand>();

    shell::WindowConfig definition;
    definition.label = "main";
    definition.url = shell::AppPath{"blank"};
    definition.visible = false;
    shell::Builder builder;
    builder.plugin(probe(held));
    builder.setup([&](shell::App& app) -> shell::Result<void> {
        auto window = shell::WindowBuilder::from(app, definition);
        if (!window) return std::unexpected(window.error());
        if (auto built = window->build(); !built) return std::unexpected(built.error());
        return {};
    });
    shell::Context context = tarnwick::test::decision_table::context(release);
    context.grant.rows.push_back(shell::GrantRow{HELD, {"main"}, {}, shell::CallContext{true, {}}, std::nullopt});
    auto app = shell::testing::build(builder, std::move(context), shell::make_backend());
    ASSERT_TRUE(app.has_value()) << app.error().describe();

    const std::string call = std::string("window.__SHELL_BRIDGE__.invoke('") + HELD + "', {})";
    auto check = [&](shell::App& handle) {
        auto* native = dynamic_cast<shell::gtk::GtkNativeWindow*>(shell::testing::native_window(handle, "main"));
        ASSERT_NE(native, nullptr);
        WebKitWebView* view = native->web_view();
        ASSERT_TRUE(tarnwick::test::wait_loaded(view, release + "/blank"));

        // A page that stays gets its answer.
        held->set_open(true);
        EXPECT_EQ(run_script(view, "return await " + call + ";"), "\"late\"");

        // The call reaches the command, then the page goes to another document of its origin, which
        // has loaded before the command answers.
        held->set_open(false);
        EXPECT_EQ(run_script(view, call + "; return 0;"), "0");
        ASSERT_TRUE(pump_until([&] { return held->entered == 2; }));
        EXPECT_EQ(run_script(view, "setTimeout(() => location.assign('/heard')); return 0;"), "0");
        ASSERT_TRUE(tarnwick::test::wait_loaded(view, release + "/heard"));
        EXPECT_EQ(held->returned, 1);
        held->set_open(true);
        ASSERT_TRUE(pump_until([&] { return held->returned == 2; }));
        // The answer's way to WebKit (posted to the loop), WebKit's to the page, and the page's own
        // tasks have all had their turn.
        (void)pump_until([] { return false; }, 0.5);
        EXPECT_EQ(run_script(view, "await new Promise((r) => setTimeout(r, 200)); return window.heard.length;"), "0")
            << "the new document got the old one's answer";

        // The new document hears its own answer (once its promise has settled: the listeners after
        // the bridge's have their turn then): it was listening all along.
        EXPECT_EQ(
            run_script(view, "const value = await " + call +
                                 "; await new Promise((r) => setTimeout(r));"
                                 " return [value, window.heard.filter((m) => m && typeof m === 'object' && 'ok' in "
                                 "m).length];"),
            R"(["late",1])");
    };
    bool ran = false;
    const int code = shell::testing::run_loop(*app, [&](shell::App& handle, const shell::RunEvent& event) {
        if (!std::holds_alternative<shell::run_event::Ready>(event)) return;
        ran = true;
        check(handle);
        held->set_open(true); // a failed check leaves no command waiting
        handle.exit(0);
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, 0);
}

} // namespace
