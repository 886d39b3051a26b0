#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/config.hpp"
#include "shell/plugin.hpp"
#include "shell/result.hpp"
#include "shell/types.hpp"
#include "shell/url.hpp"
#include "shell/window.hpp"

namespace shell {

using SetupHook = std::function<Result<void>(App&)>;
// Called for every event of every window, with the application the window belongs to.
using WindowEventHook = std::function<void(App&, Window&, const WindowEvent&)>;

// What the build consumes: the configuration, the default window icon and the grant.
struct Context {
    AppConfig config;
    std::optional<Icon> default_icon;
    Grant grant;
};

class Builder {
public:
    // Starts with the shell's own window commands (`shell/window_commands.hpp`).
    Builder();
    Builder& plugin(Plugin plugin);
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventHook hook);
    // Initialises the plug-ins in registration order; a later launch may end the process here.
    [[nodiscard]] Result<App> build(Context context);

private:
    friend struct AppCore;
    [[nodiscard]] Result<App> build(Context context, std::unique_ptr<Backend> backend);

    std::vector<Plugin> m_plugins;
    SetupHook m_setup;
    std::vector<WindowEventHook> m_window_event_hooks;
};

enum class NewWindowAnswer { Allow, Create, Deny };

struct NewWindowFeatures {
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalSize> size;
};

using NavigationHandler = std::function<bool(const Url&)>;
using NewWindowHandler = std::function<NewWindowAnswer(const Url&, NewWindowFeatures)>;

// A window description made from a definition, changed before it is built.
class WindowBuilder {
public:
    [[nodiscard]] static Result<WindowBuilder> from(App& app, const WindowConfig& config);

    WindowBuilder& background_color(Rgba color);
    WindowBuilder& webview_background_color(Rgba color);
    WindowBuilder& theme(std::optional<Theme> theme);
    WindowBuilder& on_navigation(NavigationHandler handler);
    WindowBuilder& on_new_window(NewWindowHandler handler);
    [[nodiscard]] Result<Window*> build();

    // What the backend receives. The handlers are not in it: they go to the window's engine
    // interface, which alone decides what a page asks.
    struct Description {
        WindowConfig config;
        Url address;
        // What the window starts with: the definition's, unless the builder was told otherwise.
        // Backends take these as they are (nullopt: the platform's or the engine's own).
        std::optional<Rgba> background;
        std::optional<Rgba> webview_background;
        std::optional<Theme> theme;
    };

private:
    WindowBuilder(App& app, Description description) : m_app(&app), m_description(std::move(description)) {}
    App* m_app;
    Description m_description;
    NavigationHandler m_on_navigation;
    NewWindowHandler m_on_new_window;
};

} // namespace shell
