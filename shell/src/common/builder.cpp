#include "shell/builder.hpp"

#include "common/app_core.hpp"
#include "common/hook_call.hpp"
#include "common/window_plugin.hpp"

namespace shell {

Builder::Builder() { plugin(window_plugin()); }

Builder& Builder::plugin(Plugin plugin) {
    m_plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    m_setup = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
    m_window_event_hooks.push_back(std::move(hook));
    return *this;
}

Result<App> Builder::build(Context context, std::unique_ptr<Backend> backend) {
    auto core = std::make_shared<AppCore>();
    core->backend = std::move(backend);
    core->config = std::move(context.config);
    core->default_icon = std::move(context.default_icon);
    core->grant = std::move(context.grant);
    core->plugins = std::move(m_plugins);
    core->setup = std::move(m_setup);
    core->window_event_hooks = std::move(m_window_event_hooks);
    App app = core->app();

    // Plug-ins first: a later launch hands over and ends here, before any window system work.
    for (auto& plugin : core->plugins) {
        if (!plugin.init) continue;
        if (auto result = call_hook({"the initialisation", plugin.name}, [&] { return plugin.init(app); }); !result) {
            return fail("plugin " + plugin.name + " failed to initialize: " + result.error().describe());
        }
    }
    if (auto result = core->backend->init(core->config, core->default_icon); !result) {
        return error_of(result);
    }
    return app;
}

Result<WindowBuilder> WindowBuilder::from(App& app, const WindowConfig& config) {
    auto address = resolve_page_address(config.url, app.config().release_base);
    if (!address) return fail("invalid page address for window " + config.label + ": " + address.error().describe());
    // The definition's colours and theme are taken here, once; the builder's calls replace them.
    Description description{config, *address, config.backgroundColor, config.backgroundColor, config.theme};
    return WindowBuilder(app, std::move(description));
}

WindowBuilder& WindowBuilder::background_color(Rgba color) {
    m_description.background = color;
    return *this;
}

WindowBuilder& WindowBuilder::webview_background_color(Rgba color) {
    m_description.webview_background = color;
    return *this;
}

WindowBuilder& WindowBuilder::theme(std::optional<Theme> theme) {
    m_description.theme = theme;
    return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
    m_on_navigation = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler) {
    m_on_new_window = std::move(handler);
    return *this;
}

Result<Window*> WindowBuilder::build() {
    AppCore& core = AppCore::of(*m_app);
    if (!core.backend->on_main_thread()) return fail("windows are built on the main thread");
    const std::string& label = m_description.config.label;
    if (m_app->window(label)) return fail("a window labelled " + label + " already exists");

    auto owned = WindowSlot::make(label, *core.backend);
    Window* window = owned.get();
    const EngineSettings settings = resolve_engine_settings(m_description.config);
    WindowSink sink{
        [&core, window](const WindowEvent& event) { core.on_window_event(*window, event); },
        EngineRules{m_on_navigation, m_on_new_window,
                    [&core, window](BridgeCall call) { core.on_bridge_call(*window, std::move(call)); },
                    core.config.product_name, settings.accelerator_keys, core.config.release_base},
        [&core] { core.end_session(); },
        settings,
    };
    auto native = core.backend->create_window(m_description, std::move(sink));
    if (!native) return error_of(native);
    std::shared_ptr<NativeWindow> shared = std::move(*native);
    WindowSlot::attach(*window, shared);
    {
        std::lock_guard lock(core.windows_mutex);
        core.windows.push_back(std::move(owned));
    }
    // The page is asked for before the hooks show the window: the engine starts its processes while
    // the window is placed and mapped. Its navigation is decided later, from the loop, like any other.
    shared->load(m_description.address);
    for (auto& plugin : core.plugins) {
        if (plugin.on_window_created)
            call_hook({"the window-created hook", plugin.name}, [&] { plugin.on_window_created(*window); });
    }
    return window;
}

} // namespace shell
