#include <mutex>
#include <optional>

#include "shell/app.hpp"
#include "src/session/window_state.hpp"

namespace tarnwick {
namespace {

// The plug-in's state. It holds the application (for the hooks that are not handed it) until
// the final exit event, which breaks the cycle through the application's own plug-in list.
struct PluginState {
    std::mutex mutex;
    std::optional<shell::App> app;
    std::shared_ptr<WindowRecordStore> store;

    std::optional<shell::App> current_app() {
        std::lock_guard guard(mutex);
        return app;
    }
};

StoreHost host_for(const std::shared_ptr<PluginState>& state) {
    const std::weak_ptr<PluginState> weak = state;
    auto app = [weak]() -> std::optional<shell::App> {
        if (auto s = weak.lock()) return s->current_app();
        return std::nullopt;
    };
    StoreHost host;
    host.config_dir = [app]() -> shell::Result<std::filesystem::path> {
        if (auto a = app()) return a->config_dir();
        return shell::fail("the application has ended");
    };
    host.windows = [app]() -> std::vector<shell::Window*> {
        if (auto a = app()) return a->windows();
        return {};
    };
    host.monitors = [app]() -> shell::Result<std::vector<shell::Monitor>> {
        if (auto a = app()) return a->monitors();
        return shell::fail("the application has ended");
    };
    host.run_on_main = [app](std::function<void()> fn) {
        if (auto a = app()) a->run_on_main(std::move(fn));
    };
    return host;
}

std::shared_ptr<WindowRecordStore> store_of(PluginState& state) {
    std::lock_guard guard(state.mutex);
    return state.store;
}

shell::Result<nlohmann::json> not_ready() { return shell::fail("the window-state store is not initialised"); }

} // namespace

shell::Plugin make_window_state_plugin() {
    auto state = std::make_shared<PluginState>();
    shell::Plugin plugin;
    plugin.name = std::string(WINDOW_STATE_PLUGIN);
    plugin.init = [state](shell::App& app) -> shell::Result<void> {
        auto store = load_state_file(app.config_dir());
        std::lock_guard guard(state->mutex);
        state->app = app;
        state->store = std::move(store);
        return {};
    };
    plugin.on_window_created = [state](shell::Window& window) {
        if (auto store = store_of(*state)) track_window(store, window, host_for(state));
    };
    plugin.on_run_event = [state](shell::App&, const shell::RunEvent& event) {
        if (!std::holds_alternative<shell::run_event::Exit>(event)) return;
        if (auto store = store_of(*state)) (void)save_state_file(*store, host_for(state), PROP_ALL);
        std::lock_guard guard(state->mutex);
        state->app.reset();
    };
    plugin.commands["save_window_state"] = [state](shell::App&, const nlohmann::json& args) {
        auto store = store_of(*state);
        return store ? save_window_state_command(*store, host_for(state), args) : not_ready();
    };
    plugin.commands["restore_state"] = [state](shell::App&, const nlohmann::json& args) {
        auto store = store_of(*state);
        return store ? restore_state_command(*store, host_for(state), args) : not_ready();
    };
    plugin.commands["filename"] = [state](shell::App&, const nlohmann::json&) -> shell::Result<nlohmann::json> {
        auto store = store_of(*state);
        return store ? filename_command(*store) : not_ready();
    };
    return plugin;
}

} // namespace tarnwick
