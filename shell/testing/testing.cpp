#include "shell/testing.hpp"

#include "common/app_core.hpp"

namespace shell::testing {

Result<App> build(Builder& builder, Context context, std::unique_ptr<Backend> backend) {
    return AppCore::build(builder, std::move(context), std::move(backend));
}

Result<App> build(Builder&& builder, Context context, std::unique_ptr<Backend> backend) {
    return AppCore::build(builder, std::move(context), std::move(backend));
}

int run_loop(const App& app, RunEventHook hook) { return AppCore::of(app).run_loop(std::move(hook)); }

App unbuilt_app() { return AppCore::handle(nullptr); }

NativeWindow* native_window(const App& app, std::string_view label) {
    AppCore& core = AppCore::of(app);
    std::lock_guard lock(core.windows_mutex);
    for (auto& window : core.windows) {
        if (WindowSlot::is_open(*window) && window->label() == label) return WindowSlot::native(*window);
    }
    return nullptr;
}

} // namespace shell::testing
